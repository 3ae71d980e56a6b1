// POSIX load and unload hooks of libkxcard.so: a static object whose
// constructor runs when the object is loaded and whose destructor runs when it
// is unloaded, doing what DllMain does on Windows.
#include "api/lifecycle.h"
#include "platform/platform.h"

namespace {

struct LibraryEntry {
  LibraryEntry() { kx::OnProcessAttach(kx::os::ModulePathOf(this).c_str()); }
  ~LibraryEntry() { kx::OnProcessDetach(); }
};

LibraryEntry library_entry;

}  // namespace
