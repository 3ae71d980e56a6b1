// Conversion between 8-bit text in the system's ANSI code page (GBK) and wide
// text. Both report no errors: a failed conversion gives an empty result.
#pragma once

#include <string>

namespace kx {

std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);

}  // namespace kx
