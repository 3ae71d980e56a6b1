// kxhost: the reading process. Loads the kxcard library from its own folder
// and serves its two calls, one at a time, to the 64-bit bridge (--pipe), to
// web pages (--http) or to a browser extension (native messaging).
#include <cstdio>
#include <string>

#include "hosts/kxhost/command_line.h"
#include "hosts/kxhost/http_mode.h"
#include "hosts/kxhost/library_calls.h"
#include "hosts/kxhost/native_messaging_mode.h"
#include "hosts/kxhost/pipe_mode.h"
#include "platform/platform.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: kxhost --pipe\n"
               "       kxhost --http\n"
               "       kxhost --native-messaging ORIGIN\n"
               "       (and the argument forms browsers start a native-messaging host with)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const kx::host::CommandLine line = kx::host::ParseCommandLine(argc, argv);
  if (line.mode == kx::host::Mode::Usage) return Usage();
  // Frames own standard output. The library's lines on standard output
  // carry the result text and the service's answer: for the bridge they go
  // to standard error, which the bridge reads; for web pages and browser
  // extensions nowhere, so that no card data reaches a log of the browser
  // or of the service's supervisor. The library's standard error (failures
  // of the service exchange) stays kxhost's.
  const bool discard_lines = line.mode != kx::host::Mode::Pipe;
  if (!kx::os::TakeStandardOutputForFrames(discard_lines)) {
    std::fprintf(stderr, "kxhost: cannot set up standard output for frames\n");
    return 2;
  }
  std::string failure;
  if (!kx::host::OpenLibrary(&failure)) {
    std::fprintf(stderr, "kxhost: %s\n", failure.c_str());
    return 2;
  }
  switch (line.mode) {
    case kx::host::Mode::Pipe:
      return kx::host::RunPipeMode();
    case kx::host::Mode::Http:
      return kx::host::RunHttpMode();
    case kx::host::Mode::NativeMessaging:
      return kx::host::RunNativeMessagingMode(line.caller);
    default:
      return Usage();
  }
}
