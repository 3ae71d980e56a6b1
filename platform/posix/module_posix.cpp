// POSIX: module paths, existence test, driver search directory, dynamic
// libraries.
#include <dlfcn.h>
#include <sys/stat.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"

namespace kx::os {
namespace {

// The substitute of the DLL search directory: reader drivers are looked for
// here first. Set at load of the library, cleared at unload.
std::string& DriverDirectory() {
  static std::string directory;
  return directory;
}

}  // namespace

const char kPathSeparator = '/';

std::string ModulePathOf(const void* address_in_module) {
  Dl_info info;
  if (dladdr(address_in_module, &info) == 0 || info.dli_fname == nullptr)
    return std::string();
  // For the main program the loader reports the name it was started by,
  // which may be relative or bare; resolve it to the real file.
  if (info.dli_fname[0] != '/') {
    char path[PATH_MAX] = {0};
    if (std::strchr(info.dli_fname, '/') != nullptr) {
      if (realpath(info.dli_fname, path) != nullptr) return path;
    } else {
      const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
      if (n > 0) return std::string(path, static_cast<size_t>(n));
    }
  }
  return info.dli_fname;
}

bool PathExists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

void SetDriverSearchDirectory(const char* directory) {
  DriverDirectory() = directory != nullptr ? directory : "";
}


const char kLibrarySuffix[] = ".so";

LibraryHandle LoadDriverLibrary(const char* base_name, std::string* failure) {
  const std::string name = std::string(base_name) + kLibrarySuffix;
  // The library directory first, as SetDllDirectoryA puts it into the search;
  // then the normal search of the dynamic loader. A file beside the library
  // that does not load is the failure worth telling.
  std::string first_failure;
  if (!DriverDirectory().empty()) {
    const std::string beside = DriverDirectory() + name;
    if (PathExists(beside.c_str())) {
      if (void* handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
      const char* error = dlerror();
      if (error != nullptr) first_failure = error;
    }
  }
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr && failure != nullptr) {
    const char* error = dlerror();
    *failure = !first_failure.empty() ? first_failure : error != nullptr ? error : "";
  }
  return handle;
}

namespace {

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// What dlerror says about a file that is there and does not load.
LoadFailureKind KindOfExistingFile(const std::string& error) {
  if (Contains(error, "invalid ELF header") || Contains(error, "wrong ELF class") ||
      Contains(error, "ELF file") || Contains(error, "file too short") ||
      Contains(error, "not a dynamic"))
    return LoadFailureKind::WrongFormat;
  // The file itself opened: the object that cannot be opened is one it needs.
  if (Contains(error, "cannot open shared object file")) return LoadFailureKind::DependencyMissing;
  return LoadFailureKind::Other;
}

std::string TakeDlerror() {
  const char* error = dlerror();
  return error != nullptr ? error : "";
}

}  // namespace

LibraryHandle LoadDriverLibraryFrom(const std::string& directory, const char* base_name,
                                    LibraryLoadFailure* failure) {
  const std::string name = std::string(base_name) + kLibrarySuffix;
  if (!directory.empty()) {
    const std::string beside = directory + name;
    if (void* handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    const std::string error = TakeDlerror();
    if (PathExists(beside.c_str())) {
      failure->system_error = error;
      failure->kind = KindOfExistingFile(error);
      return nullptr;
    }
  }
  // Not beside the library: the dynamic loader's normal search.
  if (void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
  failure->system_error = TakeDlerror();
  failure->kind = failure->system_error.rfind(name + ": cannot open shared object file", 0) == 0
                      ? LoadFailureKind::FileNotThere
                      : KindOfExistingFile(failure->system_error);
  return nullptr;
}

LibraryHandle LoadLibraryAt(const char* path, std::string* failure) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr && failure != nullptr) {
    const char* error = dlerror();
    *failure = error != nullptr ? error : "";
  }
  return handle;
}

void* FindSymbol(LibraryHandle library, const char* name) {
  return library != nullptr ? dlsym(library, name) : nullptr;
}

void FreeLibraryHandle(LibraryHandle library) {
  if (library != nullptr) dlclose(library);
}

}  // namespace kx::os
