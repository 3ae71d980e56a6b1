// Where the library is: its own file and folder, found from an address
// inside it whenever they are needed (the configuration lies beside it).
#pragma once

#include <string>

namespace kx {

// The full path of the library's file (or of the program that links the
// core statically); empty when it cannot be found.
std::string ModulePath();

// The module path up to and including its last path separator.
std::string LibraryDirectory();

}  // namespace kx
