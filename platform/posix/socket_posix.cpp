// POSIX: the TCP connect of the service exchange. A failed non-blocking
// connect makes the socket writable with its error pending; poll reports it.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/platform.h"

namespace kx::os {
namespace {

TcpConnectResult Fail(TcpConnectResult result, TcpConnectStage stage, int sk, int error) {
  result.stage = stage;
  result.error = error;
  result.socket = kNoSocket;
  if (sk >= 0) close(sk);
  return result;
}

bool SetOption(int sk, int level, int name, int value) {
  return setsockopt(sk, level, name, &value, sizeof value) == 0;
}

void SetNonBlocking(int sk, bool on) {
  const int flags = fcntl(sk, F_GETFL);
  fcntl(sk, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// strerror_r in its GNU form (a pointer to the text) or its XSI form.
const char* ErrorText(const char* text, const char*) { return text; }
[[maybe_unused]] const char* ErrorText(int failed, const char* buffer) {
  return failed == 0 ? buffer : "unknown error";
}

}  // namespace

TcpConnectResult ConnectTcp(const unsigned char ipv4_address[4], int port,
                            const TcpConnectSettings& settings) {
  TcpConnectResult result;
  const int sk = socket(AF_INET, SOCK_STREAM, 0);
  if (sk < 0) return Fail(result, TcpConnectStage::Socket, sk, errno);
  struct Option {
    bool wanted;
    int level, name, value;
    const char* label;
  } const options[] = {
      {settings.keep_alive, SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE"},
      {settings.send_buffer > 0, SOL_SOCKET, SO_SNDBUF, settings.send_buffer, "SO_SNDBUF"},
      {settings.receive_buffer > 0, SOL_SOCKET, SO_RCVBUF, settings.receive_buffer, "SO_RCVBUF"},
      {true, IPPROTO_TCP, TCP_NODELAY, 1, "TCP_NODELAY"},
  };
  for (const Option& o : options) {
    // cppcheck-suppress useStlAlgorithm ; the loop sets each option and stops at the first refused
    if (o.wanted && !SetOption(sk, o.level, o.name, o.value)) {
      result.failed_option = o.label;
      return Fail(result, TcpConnectStage::Option, sk, errno);
    }
  }
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  std::memcpy(&address.sin_addr, ipv4_address, 4);
  address.sin_port = htons(static_cast<uint16_t>(port));

  const bool bounded = settings.timeout_seconds > 0;
  SetNonBlocking(sk, bounded);
  int connected = connect(sk, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  while (connected != 0 && errno == EINTR && !bounded)
    connected = connect(sk, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (connected != 0) {
    if (!bounded || errno != EINPROGRESS)
      return Fail(result, TcpConnectStage::Connect, sk, errno);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(settings.timeout_seconds);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return Fail(result, TcpConnectStage::Timeout, sk, 0);
      pollfd wait{sk, POLLOUT, 0};
      const int ready = poll(&wait, 1, static_cast<int>(left));
      if (ready > 0) break;
      if (ready == 0) return Fail(result, TcpConnectStage::Timeout, sk, 0);
      if (errno != EINTR) return Fail(result, TcpConnectStage::Connect, sk, errno);
    }
    int so_error = 0;
    socklen_t length = sizeof so_error;
    if (getsockopt(sk, SOL_SOCKET, SO_ERROR, &so_error, &length) != 0) so_error = errno;
    if (so_error != 0) return Fail(result, TcpConnectStage::Connect, sk, so_error);
  }
  SetNonBlocking(sk, settings.non_blocking);
  result.stage = TcpConnectStage::Connected;
  result.socket = sk;
  return result;
}

void SocketErrorText(int error, char* buffer, size_t size) {
  if (size == 0) return;
  buffer[0] = '\0';
  const char* text = ErrorText(strerror_r(error, buffer, size), buffer);
  if (text != buffer) {
    std::strncpy(buffer, text, size - 1);
    buffer[size - 1] = '\0';
  }
}

}  // namespace kx::os
