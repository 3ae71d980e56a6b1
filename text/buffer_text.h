// Text in the fixed-size buffers that drivers and the service exchange fill.
#pragma once

#include <cstddef>
#include <string>

namespace kx {

// The text in a buffer: up to its first NUL, never beyond the buffer's size.
std::string TextInBuffer(const char* buffer, size_t size);

}  // namespace kx
