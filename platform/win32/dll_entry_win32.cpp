// Win32 entry point of kxcard.dll. While the library is loaded its folder is
// the process's DLL directory, so that what is loaded by bare name (a driver
// that is not beside the library, the libraries drivers need) is found
// beside it too; at unload the host's own setting comes back. The folder is
// recorded in the seam, where the calls take it from.
// It runs under the loader lock: fixed buffers only, nothing of the library
// above this layer.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/win32/call_lock_win32.h"

namespace {

char g_library_directory[MAX_PATH];  // with its trailing backslash
char g_host_directory[MAX_PATH];     // the host's setting before the library's
bool g_host_had_directory = false;

void EnterLibraryDirectory(HINSTANCE instance) {
  char path[MAX_PATH] = {0};
  GetModuleFileNameA(instance, path, MAX_PATH);
  path[MAX_PATH - 1] = '\0';
  char* last = std::strrchr(path, '\\');
  if (last != nullptr) last[1] = '\0';
  std::memcpy(g_library_directory, path, sizeof path);
  kx::os::RecordLibraryDirectory(g_library_directory);

  const DWORD n = GetDllDirectoryA(MAX_PATH, g_host_directory);
  g_host_had_directory = n > 0 && n < MAX_PATH;
  SetDllDirectoryA(g_library_directory);
}

// Gives the host its setting back, unless something in the process has
// chosen another directory since the library set its own.
void LeaveLibraryDirectory() {
  char current[MAX_PATH] = {0};
  const DWORD n = GetDllDirectoryA(MAX_PATH, current);
  if (n >= MAX_PATH || std::strcmp(current, g_library_directory) != 0) return;
  SetDllDirectoryA(g_host_had_directory ? g_host_directory : nullptr);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    kx::os::win32::InitializeCallLock();
    EnterLibraryDirectory(instance);
  } else if (reason == DLL_PROCESS_DETACH) {
    LeaveLibraryDirectory();
    // At process exit other threads are gone, possibly inside a call.
    if (reserved == nullptr) kx::os::win32::DeleteCallLock();
  }
  return TRUE;
}
