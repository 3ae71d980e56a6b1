/*
 * Moves length-prefixed frames over standard input and output. ReadFrame collects the header,
 * decodes it in the mode's byte order, checks the bound and then fills the payload; WriteFrame
 * builds header and payload in one buffer. After any result but Complete the stream is no longer
 * at a frame's start, so callers must stop reading.
 */
#include "hosts/kxhost/frame_io.h"

#include <cstring>

#include "hosts/kxhost/pipe_frames.h"
#include "platform/platform.h"

namespace kx::host {
namespace {

// Reads exactly `size` bytes; the count read before the input ended.
size_t ReadExactly(char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    // One read may bring only part of the bytes, so the loop goes on from where the last one
    // stopped.
    const long n = os::ReadStandardInput(buffer + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

uint32_t GetLength(ByteOrder order, const unsigned char* in) {
  if (order == ByteOrder::Little) return pipe::GetLe32(in);
  uint32_t value;
  std::memcpy(&value, in, sizeof value);
  return value;
}

void PutLength(ByteOrder order, uint32_t value, unsigned char* out) {
  if (order == ByteOrder::Little) {
    pipe::PutLe32(out, value);
  } else {
    std::memcpy(out, &value, sizeof value);
  }
}

}  // namespace

FrameRead ReadFrame(ByteOrder order, uint32_t bound, std::string* payload) {
  unsigned char header[pipe::kFrameHeaderSize];
  const size_t got = ReadExactly(reinterpret_cast<char*>(header), sizeof header);
  // With a 4-byte header, 0 bytes is an end between frames, while 1 to 3 bytes is a cut frame.
  if (got == 0) return FrameRead::End;
  if (got < sizeof header) return FrameRead::Broken;
  const uint32_t length = GetLength(order, header);
  if (length > bound) return FrameRead::TooLong;
  payload->assign(length, '\0');
  // A zero length skips the read and yields Complete with an empty payload.
  if (length > 0 && ReadExactly(&(*payload)[0], length) < length) return FrameRead::Broken;
  return FrameRead::Complete;
}

bool WriteFrame(ByteOrder order, const std::string& payload) {
  std::string frame(pipe::kFrameHeaderSize, '\0');
  PutLength(order, static_cast<uint32_t>(payload.size()),
            reinterpret_cast<unsigned char*>(&frame[0]));
  frame += payload;
  return os::WriteFramedOutput(frame.data(), frame.size());
}

}  // namespace kx::host
