// POSIX: the TCP connection of the service exchange. The socket is
// non-blocking from its creation; poll waits, and reports a failed
// non-blocking connect as an error on the socket.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/platform.h"

namespace kx::os {
namespace {

#ifdef MSG_NOSIGNAL
// A peer that has closed its end must not end the host with SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

// The caller's errno arrives as an argument, so it is read before close can overwrite it. Taking
// `result` by value keeps a failed_option that was set beforehand. A negative sk was never opened
// and is not closed.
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

int OpenSocket() {
#if defined(SOCK_NONBLOCK) && defined(SOCK_CLOEXEC)
  // Both flags go into the creating call, so no other thread can fork and exec before the socket
  // is marked close-on-exec.
  return socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
#else
  const int sk = socket(AF_INET, SOCK_STREAM, 0);
  if (sk >= 0) {
    fcntl(sk, F_SETFL, fcntl(sk, F_GETFL) | O_NONBLOCK);
    fcntl(sk, F_SETFD, FD_CLOEXEC);
  }
  return sk;
#endif
}

// Waits for `events` on the socket until the deadline (none when negative).
// Returns the events that came, 0 when the deadline passed, -1 on failure
// (errno).
int WaitFor(int sk, short events, long long deadline) {
  // Each round works out the remaining time from the fixed deadline, so an interrupted poll does
  // not start the full wait again. With a deadline of 15000 and the clock at 14200, poll gets 800;
  // from 15000 on, the result is 0 without polling.
  for (;;) {
    int wait = -1;
    if (deadline >= 0) {
      const long long left = deadline - SteadyMilliseconds();
      if (left <= 0) return 0;
      wait = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    pollfd p{sk, events, 0};
    const int ready = poll(&p, 1, wait);
    if (ready > 0) return p.revents;
    if (ready == 0) {
      if (deadline < 0) continue;
      return 0;
    }
    if (errno != EINTR) return -1;
  }
}

// strerror_r in its GNU form (a pointer to the text) or its XSI form.
const char* ErrorText(const char* text, const char*) { return text; }
// The return type of strerror_r picks the overload: a char pointer takes the one above, an int
// this one. The attribute is there because one build calls just one of them.
[[maybe_unused]] const char* ErrorText(int failed, const char* buffer) {
  return failed == 0 ? buffer : "unknown error";
}

}  // namespace

bool StartTcp() { return true; }

long long SteadyMilliseconds() {
  // The monotonic clock does not jump when the system time is set, so deadlines stay comparable
  // with later readings.
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The caller owns a socket only when the stage is Connected; each failure path goes through Fail,
// which closes it.
TcpConnectResult ConnectTcp(const unsigned char ipv4_address[4], int port,
                            const TcpConnectSettings& settings) {
  TcpConnectResult result;
  const int sk = OpenSocket();
  if (sk < 0) return Fail(result, TcpConnectStage::Socket, sk, errno);
  if (settings.keep_alive && !SetOption(sk, SOL_SOCKET, SO_KEEPALIVE, 1)) {
    result.failed_option = "SO_KEEPALIVE";
    return Fail(result, TcpConnectStage::Option, sk, errno);
  }
  if (!SetOption(sk, IPPROTO_TCP, TCP_NODELAY, 1)) {
    result.failed_option = "TCP_NODELAY";
    return Fail(result, TcpConnectStage::Option, sk, errno);
  }
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  std::memcpy(&address.sin_addr, ipv4_address, 4);
  address.sin_port = htons(static_cast<uint16_t>(port));

  // A timeout of zero or less becomes -1, which WaitFor takes as no deadline. The LL constant
  // makes the product 64-bit before it could overflow an int.
  const long long deadline = settings.timeout_seconds > 0
                                 ? SteadyMilliseconds() + settings.timeout_seconds * 1000LL
                                 : -1;
  if (connect(sk, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // An interrupted connect carries on in the background just as EINPROGRESS does, so both wait
    // for the socket to become writable instead of calling connect again.
    if (errno != EINPROGRESS && errno != EINTR)
      return Fail(result, TcpConnectStage::Connect, sk, errno);
    const int events = WaitFor(sk, POLLOUT, deadline);
    if (events == 0) return Fail(result, TcpConnectStage::Timeout, sk, 0);
    if (events < 0) return Fail(result, TcpConnectStage::Connect, sk, errno);
    // Writable alone is a connect that succeeded; an error or hang-up asks
    // the socket which error it was.
    if ((events & (POLLERR | POLLHUP)) != 0) {
      int so_error = 0;
      socklen_t length = sizeof so_error;
      if (getsockopt(sk, SOL_SOCKET, SO_ERROR, &so_error, &length) != 0) so_error = errno;
      // A hang-up may leave no error on the socket; ECONNREFUSED then keeps a failed connect from
      // carrying error 0.
      return Fail(result, TcpConnectStage::Connect, sk, so_error != 0 ? so_error : ECONNREFUSED);
    }
  }
  result.stage = TcpConnectStage::Connected;
  result.socket = sk;
  return result;
}

// Without wait_first, recv is tried at once and poll comes in only after it would block. Done with
// 0 bytes, for a non-zero size, means the peer has finished sending.
TcpIoResult ReceiveTcp(SocketHandle socket, char* buffer, size_t size, long long deadline,
                       bool wait_first) {
  const int sk = static_cast<int>(socket);
  TcpIoResult result;
  for (bool wait = wait_first;;) {
    if (wait) {
      const int events = WaitFor(sk, POLLIN, deadline);
      if (events == 0) {
        result.status = TcpIoStatus::Timeout;
        return result;
      }
      if (events < 0) {
        result.error = errno;
        return result;
      }
    }
    const ssize_t n = recv(sk, buffer, size, 0);
    if (n >= 0) {
      result.status = TcpIoStatus::Done;
      result.bytes = static_cast<size_t>(n);
      return result;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      result.error = errno;
      return result;
    }
    wait = true;
  }
}

// A non-blocking send may take only part of the data: if 600 of 1000 bytes go, the next send
// starts at offset 600 with 400 left. On a timeout or error, `bytes` still tells how much was
// handed over. The deadline is looked at only when send would block.
TcpIoResult SendTcp(SocketHandle socket, const char* data, size_t size, long long deadline) {
  const int sk = static_cast<int>(socket);
  TcpIoResult result;
  while (result.bytes < size) {
    const ssize_t n = send(sk, data + result.bytes, size - result.bytes, kSendFlags);
    if (n >= 0) {
      result.bytes += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      result.error = errno;
      return result;
    }
    const int events = WaitFor(sk, POLLOUT, deadline);
    if (events == 0) {
      result.status = TcpIoStatus::Timeout;
      return result;
    }
    if (events < 0) {
      result.error = errno;
      return result;
    }
  }
  result.status = TcpIoStatus::Done;
  return result;
}

void SocketErrorText(int error, char* buffer, size_t size) {
  if (size == 0) return;
  buffer[0] = '\0';
  // The GNU form may return a constant text and leave the buffer untouched; such a text is copied
  // in, cut to size - 1 bytes and terminated.
  const char* text = ErrorText(strerror_r(error, buffer, size), buffer);
  if (text != buffer) {
    std::strncpy(buffer, text, size - 1);
    buffer[size - 1] = '\0';
  }
}

}  // namespace kx::os
