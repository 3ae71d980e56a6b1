// The lines of a text that the library or a tool printed.
#pragma once

#include <string>
#include <vector>

namespace kxtest {

using Lines = std::vector<std::string>;

// Split at line feeds, a carriage return before one dropped; a last line
// without a line feed counts too.
inline Lines OutputLines(const std::string& text) {
  Lines lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace kxtest
