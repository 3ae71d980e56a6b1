// Win32: a diagnostic line to standard output or error in one write of the C
// runtime's descriptor. The runtime's stream on a console (or on the NUL
// device) writes one character at a time: about 1.3 ms a line under Wine
// against 27 us for the descriptor. The descriptor's text mode turns the
// line feed into CR LF as the stream would.
#include <io.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace kx::os {

void WriteStandardLine(bool to_error, const char* line, size_t size) {
  std::FILE* stream = to_error ? stderr : stdout;
  // What the host's stream still holds comes first.
  std::fflush(stream);
  const int fd = _fileno(stream);
  if (fd < 0) return;  // a host without the stream
  char buffer[2048];
  if (size < sizeof buffer) {
    std::memcpy(buffer, line, size);
    buffer[size] = '\n';
    _write(fd, buffer, static_cast<unsigned>(size + 1));
  } else {
    _write(fd, line, static_cast<unsigned>(size));
    _write(fd, "\n", 1);
  }
}

}  // namespace kx::os
