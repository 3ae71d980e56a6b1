// Win32: module paths, existence test, DLL search directory, dynamic libraries.
#include <windows.h>

#include <cstdio>

#include "platform/platform.h"

namespace kx::os {

const char kPathSeparator = '\\';

std::string ModulePathOf(const void* address_in_module) {
  HMODULE module = nullptr;
  // The address may be that of any function or object in the module. The unchanged reference count
  // means that no FreeLibrary has to follow.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address_in_module), &module))
    return std::string();
  char path[MAX_PATH] = {0};
  DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  return std::string(path, n < MAX_PATH ? n : MAX_PATH - 1);
}

bool PathExists(const char* path) {
  // A directory counts as existing too, since only the presence of attributes is tested.
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// nullptr brings back the system's default search order. The setting belongs to the whole process,
// not just to this library.
void SetDriverSearchDirectory(const char* directory) { SetDllDirectoryA(directory); }


const char kLibrarySuffix[] = ".dll";

namespace {

// "error <code> <the system's text>".
std::string DescribeError(DWORD error) {
  char text[256] = {0};
  // Some system texts contain inserts such as %1; no arguments are passed for them, so they must
  // be left unexpanded. If no text is found, n is 0 and only the number is reported.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
  std::string description = "error " + std::to_string(error);
  if (n > 0) description += " " + std::string(text, n);
  return description;
}

// What the loader's error says about a file that is there: 126 is then a
// library it needs; 193 (and its relatives) a file that is no 32-bit library.
LoadFailureKind KindOfExistingFile(DWORD error) {
  if (error == ERROR_BAD_EXE_FORMAT || error == ERROR_EXE_MACHINE_TYPE_MISMATCH ||
      error == ERROR_BAD_FORMAT)
    return LoadFailureKind::WrongFormat;
  if (error == ERROR_MOD_NOT_FOUND) return LoadFailureKind::DependencyMissing;
  return LoadFailureKind::Other;
}

}  // namespace

LibraryHandle LoadDriverLibrary(const char* base_name, std::string* failure) {
  char file[MAX_PATH];
  const int length = std::snprintf(file, sizeof file, "%s%s", base_name, kLibrarySuffix);
  HMODULE module = length > 0 && length < MAX_PATH ? LoadLibraryA(file) : nullptr;
  if (module == nullptr && failure != nullptr) *failure = DescribeError(GetLastError());
  return reinterpret_cast<LibraryHandle>(module);
}

// `directory` must end with its separator, because the file name is simply appended. `failure`
// must not be null here, unlike in LoadDriverLibrary, and is filled only when nullptr is returned.
LibraryHandle LoadDriverLibraryFrom(const std::string& directory, const char* base_name,
                                    LibraryLoadFailure* failure) {
  const std::string name = std::string(base_name) + kLibrarySuffix;
  const std::string beside = directory + name;
  if (!directory.empty() && beside.size() < MAX_PATH) {
    // Its own dependencies are then looked for in its folder first.
    if (HMODULE module = LoadLibraryExA(beside.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH))
      return reinterpret_cast<LibraryHandle>(module);
    // The error is saved first because PathExists makes a system call that can replace it.
    const DWORD error = GetLastError();
    // A file that is there but does not load ends the search, so its error is reported and no
    // other copy is picked up by bare name.
    if (PathExists(beside.c_str())) {
      failure->system_error = DescribeError(error);
      failure->kind = KindOfExistingFile(error);
      return nullptr;
    }
  }
  // Not beside the library: the system's search order by bare name.
  if (HMODULE module = LoadLibraryA(name.c_str())) return reinterpret_cast<LibraryHandle>(module);
  const DWORD error = GetLastError();
  failure->system_error = DescribeError(error);
  // The same code 126 is read differently here: after a search by bare name it counts as the
  // driver file not being found, while KindOfExistingFile takes it as a missing dependency.
  failure->kind = error == ERROR_MOD_NOT_FOUND ? LoadFailureKind::FileNotThere
                                               : KindOfExistingFile(error);
  return nullptr;
}

// The path is used as given: no suffix is added and no other folder is tried by this function.
LibraryHandle LoadLibraryAt(const char* path, std::string* failure) {
  HMODULE module = LoadLibraryA(path);
  if (module == nullptr && failure != nullptr) *failure = DescribeError(GetLastError());
  return reinterpret_cast<LibraryHandle>(module);
}

void* FindSymbol(LibraryHandle library, const char* name) {
  // The result is null when the library does not export the name, so test it before casting it to
  // a function pointer.
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

// Pointers obtained from FindSymbol must not be used once the last reference to the library is
// released, as its code is then unmapped.
void FreeLibraryHandle(LibraryHandle library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace kx::os
