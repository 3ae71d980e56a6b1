/*
 * Writes progress lines to stdout by length, so a NUL inside a text does not cut the line.
 */
#include "text/diagnostic_line.h"

#include <cstdio>
#include <cstring>

namespace kx {

void PrintDiagnosticLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  // Without the flush, a redirected stdout could hold lines back.
  std::fflush(stdout);
}

std::string TextInBuffer(const char* buffer, size_t size) {
  const void* nul = std::memchr(buffer, '\0', size);
  return std::string(buffer, nul != nullptr ? static_cast<const char*>(nul) - buffer : size);
}

}  // namespace kx
