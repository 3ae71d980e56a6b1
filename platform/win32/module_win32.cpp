// Win32: module paths, existence test, DLL search directory, dynamic libraries.
#include <windows.h>

#include <cstdio>

#include "platform/platform.h"

namespace kx::os {

const char kPathSeparator = '\\';

std::string ModulePathOf(const void* address_in_module) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address_in_module), &module))
    return std::string();
  char path[MAX_PATH] = {0};
  DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  return std::string(path, n < MAX_PATH ? n : MAX_PATH - 1);
}

bool PathExists(const char* path) {
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

void SetDriverSearchDirectory(const char* directory) { SetDllDirectoryA(directory); }

std::string DriverSearchDirectory() {
  char path[MAX_PATH] = {0};
  DWORD n = GetDllDirectoryA(MAX_PATH, path);
  return n > 0 && n < MAX_PATH ? std::string(path, n) : std::string();
}

const char kLibrarySuffix[] = ".dll";

namespace {

// "error N" and the system's text of the thread's last error.
std::string LastErrorText() {
  const DWORD error = GetLastError();
  char text[256] = {0};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
  std::string failure = "error " + std::to_string(error);
  if (n > 0) failure += " " + std::string(text, n);
  return failure;
}

}  // namespace

LibraryHandle LoadDriverLibrary(const char* base_name, std::string* failure) {
  char file[MAX_PATH];
  const int length = std::snprintf(file, sizeof file, "%s%s", base_name, kLibrarySuffix);
  HMODULE module = length > 0 && length < MAX_PATH ? LoadLibraryA(file) : nullptr;
  if (module == nullptr && failure != nullptr) *failure = LastErrorText();
  return reinterpret_cast<LibraryHandle>(module);
}

LibraryHandle LoadLibraryAt(const char* path, std::string* failure) {
  HMODULE module = LoadLibraryA(path);
  if (module == nullptr && failure != nullptr) *failure = LastErrorText();
  return reinterpret_cast<LibraryHandle>(module);
}

void* FindSymbol(LibraryHandle library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeLibraryHandle(LibraryHandle library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace kx::os
