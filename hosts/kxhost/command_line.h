// kxhost's mode, from its arguments. Browsers start a native-messaging host
// with arguments of their own and no flag of ours, so their forms are
// recognised here too.
#pragma once

#include <string>

namespace kx::host {

enum class Mode { Pipe, Http, NativeMessaging, Usage };

struct CommandLine {
  Mode mode = Mode::Usage;
  // Native messaging: the caller as the browser names it (an extension's
  // origin, or for Firefox the extension's id).
  std::string caller;
};

//   --pipe
//   --http
//   --native-messaging CALLER
//   chrome-extension://ID/ [--parent-window=N]    Chrome, Edge
//   PATH/TO/MANIFEST.json EXTENSION-ID             Firefox
CommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace kx::host
