// Progress lines on standard output: each text, one line feed, a flush.
// A host without a console loses them; they are not part of the interface.
#pragma once

#include <string>

namespace kx {

void PrintDiagnosticLine(const std::string& text);

// The text in a fixed-size buffer: up to its first NUL, never beyond the
// buffer's size.
std::string TextInBuffer(const char* buffer, size_t size);

}  // namespace kx
