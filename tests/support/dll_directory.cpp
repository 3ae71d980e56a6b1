/*
 * Asks the system afresh at each call and keeps nothing.
 */
#include "tests/support/dll_directory.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kxtest {

std::string DllDirectory() {
#ifdef _WIN32
  char path[MAX_PATH] = {0};
  const DWORD n = GetDllDirectoryA(MAX_PATH, path);
  // Zero means none set or failure; a path too long gives the size needed, so both return empty.
  return n > 0 && n < MAX_PATH ? std::string(path, n) : std::string();
#else
  return std::string();
#endif
}

}  // namespace kxtest
