// The library's folder, recorded by the entry point, with the fallback for a
// core linked statically into a program. Portable: it needs only the module
// path and the separator of the system's half of the seam.
#include <cstring>

#include "platform/platform.h"

namespace kx::os {
namespace {

// NUL-terminated; empty until the entry point records the folder.
char g_library_directory[4096];

}  // namespace

void RecordLibraryDirectory(const char* directory) {
  g_library_directory[0] = '\0';
  if (directory == nullptr) return;
  const size_t size = std::strlen(directory);
  if (size >= sizeof g_library_directory) return;
  std::memcpy(g_library_directory, directory, size + 1);
}

std::string LibraryDirectory() {
  if (g_library_directory[0] != '\0') return g_library_directory;
  const std::string path = ModulePathOf(reinterpret_cast<const void*>(&LibraryDirectory));
  const size_t last = path.rfind(kPathSeparator);
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

}  // namespace kx::os
