/*
 * Serves the bridge's requests in a loop: one frame in, one library call, one frame out. Requests
 * are compared as exact bytes, so a different case or a trailing blank makes them unknown and ends
 * the loop.
 */
#include "hosts/kxhost/pipe_mode.h"

#include <cstdio>
#include <string>

#include "hosts/kxhost/frame_io.h"
#include "hosts/kxhost/library_calls.h"
#include "hosts/kxhost/pipe_frames.h"

namespace kx::host {
namespace {

std::string Le32(int value) {
  unsigned char bytes[4];
  pipe::PutLe32(bytes, static_cast<uint32_t>(value));
  // The explicit length keeps zero bytes: 1 becomes 01 00 00 00, and -1 becomes FF FF FF FF.
  return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
}

}  // namespace

int RunPipeMode() {
  for (;;) {
    std::string request;
    const FrameRead read = ReadFrame(ByteOrder::Little, pipe::kMaxRequestPayload, &request);
    if (read == FrameRead::End) return 0;
    if (read != FrameRead::Complete) {
      std::fprintf(stderr, "kxhost: a request frame was cut short or too long\n");
      return 1;
    }
    std::string answer;
    if (request == pipe::kRequestRead) {
      const ReadAnswer result = ReadCard();
      answer = Le32(result.rc) + result.text;
    } else if (request == pipe::kRequestTestConnect) {
      answer = Le32(TestConnect());
    } else {
      std::fprintf(stderr, "kxhost: unknown request\n");
      return 1;
    }
    // A failed write counts as a normal end, hence status 0.
    if (!WriteFrame(ByteOrder::Little, answer)) return 0;  // the bridge went away
  }
}

}  // namespace kx::host
