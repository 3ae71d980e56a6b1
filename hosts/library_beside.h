// How the project's host programs (kxread, kxhost) find the library: the
// file beside the program itself, and the types of its two exports, which
// they look up by name as any host does.
#pragma once

#include <string>

#include "api/kxcard.h"
#include "platform/platform.h"

namespace kx::host {

using ReadCardFn = int(KX_WINAPI*)(char*);
using TestConnectFn = int (*)(void);

// The folder of the module that holds `address_in_program`, with its
// trailing separator; empty when it cannot be found.
inline std::string FolderOf(const void* address_in_program) {
  const std::string self = os::ModulePathOf(address_in_program);
  const size_t cut = self.find_last_of(os::kPathSeparator);
  return cut == std::string::npos ? std::string() : self.substr(0, cut + 1);
}

// The library's file in `folder`: kxcard.dll, or libkxcard.so and, where a
// folder holds only the file of the interface's version, libkxcard.so.1.
inline std::string LibraryIn(const std::string& folder) {
#if defined(_WIN32)
  return folder + "kxcard.dll";
#else
  const std::string link_name = folder + "libkxcard.so";
  const std::string versioned = folder + "libkxcard.so.1";
  if (!os::PathExists(link_name.c_str()) && os::PathExists(versioned.c_str())) return versioned;
  return link_name;
#endif
}

}  // namespace kx::host
