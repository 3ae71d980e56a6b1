// Whether an endpoint URL names a service the exchange may connect to, read
// the way the SOAP runtime will read it.
#pragma once

#include <cstddef>
#include <string>

namespace kx {

// The longest endpoint and host the runtime holds without cutting them.
constexpr size_t kMaxEndpointLength = 1023;
constexpr size_t kMaxHostLength = 255;

// True for "http://" + host [+ ":" + port] [+ path] where the host is not
// empty and has none of '@' (the runtime would take what comes before it as
// a user name and password), '?', '#', spaces or control bytes; the port,
// when given, is decimal digits only with a value from 1 to 65535; and the
// path starts with '/' and has no '@', '#', ':' (the configured port after a
// HostName with '/' or ':' in it), spaces or control bytes. Any
// other endpoint would have the runtime connect elsewhere than the
// configuration says, rewrite the request line, or open no socket and use
// the process's standard output and input instead. `reason` (when not null)
// gets a short English text of what is wrong.
bool IsUsableEndpoint(const std::string& endpoint, std::string* reason = nullptr);

}  // namespace kx
