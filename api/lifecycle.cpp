#include "api/lifecycle.h"

#include "platform/platform.h"

namespace kx {
namespace {

std::string& StoredModulePath() {
  static std::string path;
  return path;
}

}  // namespace

void OnProcessAttach(const char* module_path) {
  StoredModulePath() = module_path != nullptr ? module_path : "";
  // Reader drivers are loaded by bare file name and found beside the library.
  os::SetDriverSearchDirectory(LibraryDirectory().c_str());
}

void OnProcessDetach() { os::SetDriverSearchDirectory(nullptr); }

const std::string& ModulePath() { return StoredModulePath(); }

std::string LibraryDirectory() {
  const std::string& path = StoredModulePath();
  const size_t last = path.rfind(os::kPathSeparator);
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

}  // namespace kx
