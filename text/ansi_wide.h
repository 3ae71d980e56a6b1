// Conversion between 8-bit text in the system's ANSI code page (GBK) and wide
// text. Both report no errors: a failed conversion gives an empty result.
#pragma once

#include <string>

namespace kx {

std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);

// GBK (code page 936) text as UTF-8, for the tools and the tests that show
// or send the library's texts; invalid bytes are substituted as Windows
// does.
std::string GbkToUtf8(const std::string& text);

}  // namespace kx
