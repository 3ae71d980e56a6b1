/*
 * Copies buffer text by a search bounded by size, so an unterminated buffer is taken whole.
 */
#include "text/buffer_text.h"

#include <cstring>

namespace kx {

std::string TextInBuffer(const char* buffer, size_t size) {
  const void* nul = std::memchr(buffer, '\0', size);
  return std::string(buffer, nul != nullptr ? static_cast<const char*>(nul) - buffer : size);
}

}  // namespace kx
