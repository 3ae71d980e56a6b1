/*
 * Checks an endpoint in one pass from left to right: a single index moves through host, optional
 * port and path, and the first broken rule ends the check with its reason.
 */
#include "hsm/service_endpoint.h"

namespace kx {
namespace {

constexpr char kScheme[] = "http://";
constexpr size_t kSchemeLength = sizeof kScheme - 1;

// Unsigned, because as negative chars the bytes from 0x80 up would count as control bytes.
bool IsControlOrSpace(unsigned char c) { return c <= 0x20 || c == 0x7F; }

bool Refuse(std::string* reason, const char* text) {
  if (reason != nullptr) *reason = text;
  return false;
}

}  // namespace

bool IsUsableEndpoint(const std::string& endpoint, std::string* reason) {
  if (endpoint.size() > kMaxEndpointLength) return Refuse(reason, "the endpoint is too long");
  // An endpoint shorter than the scheme also compares unequal, so index 7 is within the string or
  // at its end.
  if (endpoint.compare(0, kSchemeLength, kScheme) != 0)
    return Refuse(reason, "the endpoint does not start with http://");
  size_t i = kSchemeLength;
  const size_t host_start = i;
  for (; i < endpoint.size() && endpoint[i] != ':' && endpoint[i] != '/'; ++i) {
    const unsigned char c = static_cast<unsigned char>(endpoint[i]);
    if (c == '@' || c == '?' || c == '#' || IsControlOrSpace(c))
      return Refuse(reason, "the host name has a character that a host name cannot have");
  }
  if (i == host_start) return Refuse(reason, "the host name is empty");
  if (i - host_start > kMaxHostLength) return Refuse(reason, "the host name is too long");
  if (i < endpoint.size() && endpoint[i] == ':') {
    ++i;
    const size_t port_start = i;
    long value = 0;
    for (; i < endpoint.size() && endpoint[i] != '/'; ++i) {
      const char c = endpoint[i];
      if (c < '0' || c > '9') return Refuse(reason, "the port is not a decimal number");
      value = value * 10 + (c - '0');
      // Tested after each digit, so value never passes 655359 and cannot overflow; leading zeros
      // are accepted, "0080" being 80.
      if (value > 65535) return Refuse(reason, "the port is above 65535");
    }
    if (i == port_start) return Refuse(reason, "the port is empty");
    if (value == 0) return Refuse(reason, "the port is 0");
  }
  // Here i is at the end or on a '/', where both loops above stop; '?' is allowed from here on.
  for (; i < endpoint.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(endpoint[i]);
    // A colon in the path means a HostName with '/' or ':' in it: the
    // configured port follows it inside the path.
    if (c == '@' || c == '#' || c == ':' || IsControlOrSpace(c))
      return Refuse(reason, "the path has a character that the request line cannot carry");
  }
  return true;
}

}  // namespace kx
