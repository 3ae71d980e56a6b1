// Win32: profile strings through kernel32.
#include <windows.h>

#include "platform/platform.h"

namespace kx::os {

unsigned ReadProfileString(const char* section, const char* key,
                           const char* default_value, char* buffer,
                           unsigned size, const char* path) {
  return GetPrivateProfileStringA(section, key, default_value, buffer, size, path);
}

}  // namespace kx::os
