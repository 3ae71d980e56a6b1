// The process's DLL directory as the host sees it, for the tests of how the
// library sets it while loaded and gives it back at unload. The Linux build
// has no such process-wide setting: there it is always empty.
#pragma once

#include <string>

namespace kxtest {

std::string DllDirectory();

}  // namespace kxtest
