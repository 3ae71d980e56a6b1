// Process-wide state of the library: its own file path, recorded when the
// host loads it, and the DLL search directory that it sets and restores.
#pragma once

#include <string>

namespace kx {

// Called by the platform's entry point.
void OnProcessAttach(const char* module_path);
void OnProcessDetach();

const std::string& ModulePath();

// The module path up to and including its last path separator.
std::string LibraryDirectory();

}  // namespace kx
