// Win32: string values of the registry, read with the wide functions.
#include <windows.h>

#include <vector>

#include "platform/platform.h"

namespace kx::os {
namespace {

HKEY RootKey(int root) {
  switch (root) {
    case 0: return HKEY_CLASSES_ROOT;
    case 1: return HKEY_CURRENT_USER;
    case 2: return HKEY_LOCAL_MACHINE;
    case 3: return HKEY_USERS;
    case 4: return HKEY_PERFORMANCE_DATA;
    case 5: return HKEY_CURRENT_CONFIG;
    case 6: return HKEY_DYN_DATA;
    case 7: return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000007));  // NOLINT(performance-no-int-to-ptr): HKEY_CURRENT_USER_LOCAL_SETTINGS, a predefined key is a number
    case 8: return HKEY_PERFORMANCE_TEXT;
    case 9: return HKEY_PERFORMANCE_NLSTEXT;
    default: return nullptr;
  }
}

// Key path and value name are 8-bit text of the user's default code page.
std::wstring Widen(const char* text) {
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::vector<wchar_t> wide(n, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
  return std::wstring(wide.data());
}

}  // namespace

std::wstring ReadRegistryText(int root, const char* key_path, const char* value_name) {
  HKEY root_key = RootKey(root);
  if (root_key == nullptr) return std::wstring();
  const std::wstring path = Widen(key_path);
  const std::wstring name = Widen(value_name);

  HKEY key = nullptr;
  if (RegOpenKeyExW(root_key, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::wstring();

  std::wstring result;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_SZ) {
    // Twice the byte size in wide units, cleared: the text always ends in a
    // zero unit, also when the stored value lacks its terminator.
    std::vector<wchar_t> data(static_cast<size_t>(size) * 2 + 1, L'\0');
    DWORD data_size = size;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(data.data()), &data_size) == ERROR_SUCCESS)
      result = data.data();
  }
  RegCloseKey(key);
  return result;
}

}  // namespace kx::os
