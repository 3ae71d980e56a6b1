// POSIX load and unload hooks of libkxcard.so, doing what DllMain does on
// Windows: a static object whose constructor runs when the object is loaded
// and whose destructor runs when it is unloaded. The driver search directory
// is this object's own, so there is no host setting to give back.
#include <string>

#include "platform/platform.h"

namespace {

struct LibraryEntry {
  LibraryEntry() {
    const std::string path = kx::os::ModulePathOf(this);
    const size_t last = path.rfind(kx::os::kPathSeparator);
    kx::os::SetDriverSearchDirectory(
        last == std::string::npos ? "" : path.substr(0, last + 1).c_str());
  }
  ~LibraryEntry() { kx::os::SetDriverSearchDirectory(nullptr); }
};

LibraryEntry library_entry;

}  // namespace
