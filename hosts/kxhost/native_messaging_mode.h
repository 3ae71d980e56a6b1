// kxhost as a browser's native-messaging host: messages are frames of a
// 4-byte length in native byte order and UTF-8 JSON, on standard input and
// output. {"cmd":"read"} and {"cmd":"test-connect"} get the web service's
// answers; everything else an error answer {"error":"<reason>"}.
#pragma once

#include <string>

namespace kx::host {

// Bound of a message to kxhost; a request is a few bytes.
constexpr unsigned kMaxNativeMessage = 4096;

// Serves the caller (an extension's origin, or Firefox's extension id)
// until the input closes (exit status 0); a message over the bound or cut
// short ends it (exit status 1). An origin not in [Web] AllowedOrigins gets
// an error answer to every message and no card is read.
int RunNativeMessagingMode(const std::string& caller);

}  // namespace kx::host
