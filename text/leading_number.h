// The C library's atoi reading of a text, without its undefined behaviour:
// leading white space skipped, an optional sign, decimal digits; no number
// gives 0, and a number beyond the range of int is clamped to it.
#pragma once

#include <string>

namespace kx {

int LeadingInt(const std::string& text);

}  // namespace kx
