// Win32 entry point of kxcard.dll: hands process attach and detach to the
// library's lifecycle.
#include <windows.h>

#include "api/lifecycle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    char path[MAX_PATH] = {0};
    GetModuleFileNameA(instance, path, MAX_PATH);
    path[MAX_PATH - 1] = '\0';
    kx::OnProcessAttach(path);
  } else if (reason == DLL_PROCESS_DETACH) {
    kx::OnProcessDetach();
  }
  return TRUE;
}
