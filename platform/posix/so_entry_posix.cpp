// POSIX load and unload hooks of libkxcard.so, doing what DllMain does on
// Windows: a static object whose constructor runs when the object is loaded
// and whose destructor runs when it is unloaded. It records the library's
// folder; the driver search directory is this object's own, so there is no
// host setting to give back.
#include <string>

#include "platform/platform.h"

namespace {

struct LibraryEntry {
  // Nothing is recorded yet, so the seam finds the folder of this object,
  // which holds the seam; the calls take it from the record from here on.
  LibraryEntry() {
    const std::string directory = kx::os::LibraryDirectory();
    kx::os::RecordLibraryDirectory(directory.c_str());
    kx::os::SetDriverSearchDirectory(directory.c_str());
  }
  ~LibraryEntry() { kx::os::SetDriverSearchDirectory(nullptr); }
};

LibraryEntry library_entry;

}  // namespace
