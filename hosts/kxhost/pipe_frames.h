// The frames between the 64-bit bridge (x64\kxcard.dll) and the 32-bit
// reading process (kxhost --pipe), on the reading process's standard input
// and output. Both sides include this header; it is the one home of the
// format.
//
// A frame is a 4-byte little-endian payload length, then the payload.
//
// Request payloads (bridge to kxhost), ASCII, exactly one of:
//   "read"           call KX_ReadCard
//   "test-connect"   call TestConnect
// Answer payloads (kxhost to bridge): the library's return value as a
// 4-byte little-endian two's-complement integer, then, for a read, the
// result text's exact bytes without the terminating NUL (nothing more for
// test-connect). Any other request, or a frame longer than its bound, ends
// the reading process without an answer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::pipe {

constexpr size_t kFrameHeaderSize = 4;
// Bounds a reader of frames enforces before it allocates.
constexpr uint32_t kMaxRequestPayload = 64;
constexpr uint32_t kMaxAnswerPayload = 1u << 20;

constexpr char kRequestRead[] = "read";
constexpr char kRequestTestConnect[] = "test-connect";

inline void PutLe32(unsigned char* out, uint32_t value) {
  out[0] = static_cast<unsigned char>(value);
  out[1] = static_cast<unsigned char>(value >> 8);
  out[2] = static_cast<unsigned char>(value >> 16);
  out[3] = static_cast<unsigned char>(value >> 24);
}

inline uint32_t GetLe32(const unsigned char* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
         static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

}  // namespace kx::pipe
