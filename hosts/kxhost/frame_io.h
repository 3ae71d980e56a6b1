// Whole frames on kxhost's standard input and output, for the pipe and the
// native-messaging modes. The length prefix's byte order is the mode's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kx::host {

enum class FrameRead {
  Complete,  // the payload is in hand
  End,       // the input ended before a frame began
  Broken,    // the input ended or failed within a frame
  TooLong,   // the announced length is above the bound; nothing was read of it
};

enum class ByteOrder { Little, Native };

// Reads one frame's payload, of at most `bound` bytes; the bound is checked
// before anything is allocated.
FrameRead ReadFrame(ByteOrder order, uint32_t bound, std::string* payload);

// Writes one frame: the length, then the payload, in one write. False when
// the reader went away.
bool WriteFrame(ByteOrder order, const std::string& payload);

}  // namespace kx::host
