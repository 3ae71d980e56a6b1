// Win32: the TCP connect of the service exchange through Windows Sockets.
// A failed non-blocking connect shows in the exception set of select, so the
// wait watches that set beside the writable one.
#include <winsock2.h>
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

namespace kx::os {
namespace {

// Once per process, as the SOAP runtime does it; never cleaned up.
bool StartSockets() {
  static volatile LONG started = 0;
  if (started != 0) return true;
  WSADATA data;
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return false;
  InterlockedExchange(&started, 1);
  return true;
}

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

void SetNonBlocking(SOCKET sk, bool on) {
  u_long value = on ? 1 : 0;
  ioctlsocket(sk, FIONBIO, &value);
}

}  // namespace

TcpConnectResult ConnectTcp(const unsigned char ipv4_address[4], int port,
                            const TcpConnectSettings& settings) {
  TcpConnectResult result;
  if (!StartSockets()) return Fail(result, TcpConnectStage::Startup, INVALID_SOCKET, 0);
  const SOCKET sk = socket(AF_INET, SOCK_STREAM, 0);
  if (sk == INVALID_SOCKET)
    return Fail(result, TcpConnectStage::Socket, sk, WSAGetLastError());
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
      return Fail(result, TcpConnectStage::Option, sk, WSAGetLastError());
    }
  }
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  std::memcpy(&address.sin_addr, ipv4_address, 4);
  address.sin_port = htons(static_cast<u_short>(port));

  const bool bounded = settings.timeout_seconds > 0;
  SetNonBlocking(sk, bounded);
  if (connect(sk, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = WSAGetLastError();
    if (!bounded || (error != WSAEWOULDBLOCK && error != WSAEINPROGRESS))
      return Fail(result, TcpConnectStage::Connect, sk, error);
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(sk, &writable);
    FD_SET(sk, &failed);
    timeval wait;
    wait.tv_sec = settings.timeout_seconds;
    wait.tv_usec = 0;
    const int ready = select(0, nullptr, &writable, &failed, &wait);
    if (ready == 0) return Fail(result, TcpConnectStage::Timeout, sk, 0);
    if (ready < 0) return Fail(result, TcpConnectStage::Connect, sk, WSAGetLastError());
    int so_error = 0;
    int length = sizeof so_error;
    if (getsockopt(sk, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &length) != 0)
      so_error = WSAGetLastError();
    if (so_error != 0 || FD_ISSET(sk, &failed))
      return Fail(result, TcpConnectStage::Connect, sk, so_error != 0 ? so_error : WSAECONNREFUSED);
  }
  SetNonBlocking(sk, settings.non_blocking);
  result.stage = TcpConnectStage::Connected;
  result.socket = static_cast<SocketHandle>(sk);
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
