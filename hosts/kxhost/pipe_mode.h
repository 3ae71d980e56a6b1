// kxhost --pipe: the reading process of the 64-bit bridge (frames as
// hosts/kxhost/pipe_frames.h defines them).
#pragma once

namespace kx::host {

// Serves requests until the input closes (exit status 0) or a request is
// not one of the two (exit status 1, no answer).
int RunPipeMode();

}  // namespace kx::host
