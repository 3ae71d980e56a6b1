// kxread --diagnose: a report of a deployment that a field engineer can paste
// into a ticket. It tells what the library would find, without reading card
// data into the report: of each driver only the return code of its basic
// read is shown.
#pragma once

#include <string>

namespace kxread {

// Writes the report for the library at `library_path` to standard output.
// `library` is the loaded library, or null when it did not load; then
// `load_failure` holds the system's reason.
void Diagnose(const std::string& library_path, void* library, const std::string& load_failure);

}  // namespace kxread
