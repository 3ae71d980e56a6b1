// POSIX: a diagnostic line to standard output or error through the stream,
// flushed at once.
#include <cstdio>

#include "platform/platform.h"

namespace kx::os {

void WriteStandardLine(bool to_error, const char* line, size_t size) {
  std::FILE* stream = to_error ? stderr : stdout;
  std::fwrite(line, 1, size, stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace kx::os
