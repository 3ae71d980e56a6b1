/*
 * Cuts the library's folder out of its module path at the last separator; a path without one gives
 * an empty folder.
 */
#include "core/lifecycle.h"

#include "platform/platform.h"

namespace kx {

std::string ModulePath() {
  return os::ModulePathOf(reinterpret_cast<const void*>(&ModulePath));
}

std::string LibraryDirectory() {
  const std::string path = ModulePath();
  const size_t last = path.rfind(os::kPathSeparator);
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

}  // namespace kx
