// Win32: the TCP connection of the service exchange through Windows Sockets.
// A failed non-blocking connect shows in the exception set of select, so the
// wait watches that set beside the writable one. The socket stays
// non-blocking once connected; select waits when a send or receive would
// block.
#include <winsock2.h>
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

namespace kx::os {
namespace {

TcpConnectResult Fail(TcpConnectResult result, TcpConnectStage stage, SOCKET sk, int error) {
  result.stage = stage;
  result.error = error;
  result.socket = kNoSocket;
  if (sk != INVALID_SOCKET) closesocket(sk);
  return result;
}

bool SetOption(SOCKET sk, int level, int name, int value) {
  return setsockopt(sk, level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

// Which of a wait's sets the socket came out in.
enum Ready { kNothing = 0, kReady = 1, kFailed = 2 };

enum class Wait { Read, Write, Connect };

// Waits until the socket is readable or writable (a connect: or failed), at
// most until the deadline (none when negative). Returns the sets it is in,
// kNothing when the deadline passed, -1 when select fails (WSAGetLastError).
// A connected socket's failure shows at its next send or receive, so only a
// connect watches the exception set (where a receive would also see urgent
// data, which is no reason to wake).
int WaitFor(SOCKET sk, Wait what, long long deadline) {
  const bool write = what != Wait::Read;
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(sk, &ready);
  FD_SET(sk, &failed);
  timeval wait;
  timeval* limit = nullptr;
  if (deadline >= 0) {
    long long left = deadline - SteadyMilliseconds();
    if (left <= 0) return kNothing;
    wait.tv_sec = static_cast<long>(left / 1000);
    wait.tv_usec = static_cast<long>(left % 1000) * 1000;
    limit = &wait;
  }
  const int n = select(0, write ? nullptr : &ready, write ? &ready : nullptr,
                       what == Wait::Connect ? &failed : nullptr, limit);
  if (n < 0) return -1;
  if (n == 0) return kNothing;
  // Each set holds this one socket or nothing (Windows' fd_set counts its
  // members, which spares a call of FD_ISSET into Windows Sockets per set).
  return (ready.fd_count > 0 ? kReady : 0) |
         (what == Wait::Connect && failed.fd_count > 0 ? kFailed : 0);
}

}  // namespace

// Once per process, as the SOAP runtime does it; never cleaned up. A failed
// start is tried again at the next connection.
bool StartTcp() {
  static volatile LONG started = 0;
  if (started != 0) return true;
  WSADATA data;
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return false;
  InterlockedExchange(&started, 1);
  return true;
}

long long SteadyMilliseconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    if (!QueryPerformanceFrequency(&f) || f.QuadPart == 0) f.QuadPart = 1000;
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<long long>(now.QuadPart / frequency.QuadPart * 1000 +
                                now.QuadPart % frequency.QuadPart * 1000 / frequency.QuadPart);
}

TcpConnectResult ConnectTcp(const unsigned char ipv4_address[4], int port,
                            const TcpConnectSettings& settings) {
  TcpConnectResult result;
  if (!StartTcp()) return Fail(result, TcpConnectStage::Startup, INVALID_SOCKET, 0);
  const SOCKET sk = socket(AF_INET, SOCK_STREAM, 0);
  if (sk == INVALID_SOCKET)
    return Fail(result, TcpConnectStage::Socket, sk, WSAGetLastError());
  if (settings.keep_alive && !SetOption(sk, SOL_SOCKET, SO_KEEPALIVE, 1)) {
    result.failed_option = "SO_KEEPALIVE";
    return Fail(result, TcpConnectStage::Option, sk, WSAGetLastError());
  }
  if (!SetOption(sk, IPPROTO_TCP, TCP_NODELAY, 1)) {
    result.failed_option = "TCP_NODELAY";
    return Fail(result, TcpConnectStage::Option, sk, WSAGetLastError());
  }
  u_long non_blocking = 1;
  ioctlsocket(sk, FIONBIO, &non_blocking);

  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  std::memcpy(&address.sin_addr, ipv4_address, 4);
  address.sin_port = htons(static_cast<u_short>(port));

  const long long deadline = settings.timeout_seconds > 0
                                 ? SteadyMilliseconds() + settings.timeout_seconds * 1000LL
                                 : -1;
  if (connect(sk, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK && error != WSAEINPROGRESS)
      return Fail(result, TcpConnectStage::Connect, sk, error);
    const int ready = WaitFor(sk, Wait::Connect, deadline);
    if (ready == kNothing) return Fail(result, TcpConnectStage::Timeout, sk, 0);
    if (ready < 0) return Fail(result, TcpConnectStage::Connect, sk, WSAGetLastError());
    if ((ready & kFailed) != 0) {
      int so_error = 0;
      int length = sizeof so_error;
      if (getsockopt(sk, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &length) != 0)
        so_error = WSAGetLastError();
      return Fail(result, TcpConnectStage::Connect, sk, so_error != 0 ? so_error : WSAECONNREFUSED);
    }
  }
  result.stage = TcpConnectStage::Connected;
  result.socket = static_cast<SocketHandle>(sk);
  return result;
}

TcpIoResult ReceiveTcp(SocketHandle socket, char* buffer, size_t size, long long deadline,
                       bool wait_first) {
  const SOCKET sk = static_cast<SOCKET>(socket);
  TcpIoResult result;
  const int length = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
  for (bool wait = wait_first;;) {
    if (wait) {
      const int ready = WaitFor(sk, Wait::Read, deadline);
      if (ready == kNothing) {
        result.status = TcpIoStatus::Timeout;
        return result;
      }
      if (ready < 0) {
        result.error = WSAGetLastError();
        return result;
      }
    }
    const int n = recv(sk, buffer, length, 0);
    if (n >= 0) {
      result.status = TcpIoStatus::Done;
      result.bytes = static_cast<size_t>(n);
      return result;
    }
    const int error = WSAGetLastError();
    if (error == WSAEINTR) continue;
    if (error != WSAEWOULDBLOCK) {
      result.error = error;
      return result;
    }
    wait = true;
  }
}

TcpIoResult SendTcp(SocketHandle socket, const char* data, size_t size, long long deadline) {
  const SOCKET sk = static_cast<SOCKET>(socket);
  TcpIoResult result;
  while (result.bytes < size) {
    const size_t rest = size - result.bytes;
    const int length = rest > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(rest);
    const int n = send(sk, data + result.bytes, length, 0);
    if (n >= 0) {
      result.bytes += static_cast<size_t>(n);
      continue;
    }
    const int error = WSAGetLastError();
    if (error == WSAEINTR) continue;
    if (error != WSAEWOULDBLOCK) {
      result.error = error;
      return result;
    }
    const int ready = WaitFor(sk, Wait::Write, deadline);
    if (ready == kNothing) {
      result.status = TcpIoStatus::Timeout;
      return result;
    }
    if (ready < 0) {
      result.error = WSAGetLastError();
      return result;
    }
  }
  result.status = TcpIoStatus::Done;
  return result;
}

void SocketErrorText(int error, char* buffer, size_t size) {
  if (size == 0) return;
  buffer[0] = '\0';
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer,
                 static_cast<DWORD>(size), nullptr);
  buffer[size - 1] = '\0';
  // Without the line end the system's texts come with.
  size_t n = std::strlen(buffer);
  while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n' || buffer[n - 1] == ' '))
    buffer[--n] = '\0';
}

}  // namespace kx::os
