#include "hsm/service_transport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "hsm/answer_hooks.h"
#include "hsm/service_endpoint.h"
#include "hsm/transport_state.h"
#include "platform/platform.h"
#include "soapH.h"

namespace kx {
namespace {

constexpr int kConnectTimeoutSeconds = 2;

// The runtime's names of the host lookup's errors.
const char* HostLookupErrorText(struct soap* soap) {
  static const struct soap_code_map kHostErrors[] = {
#ifdef HOST_NOT_FOUND
      {HOST_NOT_FOUND, "Host not found"},
#endif
#ifdef TRY_AGAIN
      {TRY_AGAIN, "Try Again"},
#endif
#ifdef NO_RECOVERY
      {NO_RECOVERY, "No Recovery"},
#endif
#ifdef NO_DATA
      {NO_DATA, "No Data"},
#endif
#ifdef NO_ADDRESS
      {NO_ADDRESS, "No Address"},
#endif
      {0, nullptr}};
  const char* text = soap_code_str(kHostErrors, soap->errnum);
  if (text != nullptr) return text;
  std::snprintf(soap->msgbuf, sizeof soap->msgbuf, "TCP/UDP IP error %d", soap->errnum);
  return soap->msgbuf;
}

const char* OptionFailureDetail(const char* option) {
  static const char* const kDetails[][2] = {
      {"SO_KEEPALIVE", "setsockopt SO_KEEPALIVE failed in tcp_connect()"},
      {"TCP_NODELAY", "setsockopt TCP_NODELAY failed in tcp_connect()"}};
  for (const auto& d : kDetails)
    if (std::strcmp(d[0], option) == 0) return d[1];
  return "setsockopt failed in tcp_connect()";
}

// One piece of a log line: a text or a number.
struct NotePiece {
  // Implicit, so that a line is written as a list of its pieces.
  // cppcheck-suppress noExplicitConstructor
  NotePiece(const char* t) : text(t) {}
  // cppcheck-suppress noExplicitConstructor
  NotePiece(long long n) : number(n) {}
  // cppcheck-suppress noExplicitConstructor
  NotePiece(int n) : number(n) {}
  // cppcheck-suppress noExplicitConstructor
  NotePiece(size_t n) : number(static_cast<long long>(n)) {}
  const char* text = nullptr;
  long long number = 0;
};

// One line for the log on what the transport of the attempt did, made of
// its pieces and cut at kTransportNoteSize bytes; it needs no memory.
// cppcheck-suppress constParameter ; the note is written through `out`
void NoteTransport(ExchangeTransport& transport, std::initializer_list<NotePiece> pieces) {
  char* out = transport.transport_note;
  size_t left = sizeof transport.transport_note - 1;
  for (const NotePiece& piece : pieces) {
    char number[24];
    const char* text = piece.text;
    if (text == nullptr) {
      std::snprintf(number, sizeof number, "%lld", piece.number);
      text = number;
    }
    const size_t n = std::min(std::strlen(text), left);
    std::memcpy(out, text, n);
    out += n;
    left -= n;
  }
  *out = '\0';
}

void NoteSystemError(ExchangeTransport& transport, const char* what, int error) {
  char text[256];
  os::SocketErrorText(error, text, sizeof text);
  NoteTransport(transport, {what, " ", transport.endpoint_host, ":", transport.endpoint_port,
                            " failed: ", text, " (system error ", error, ")"});
}

// The runtime's connect (its fopen hook) with a wait that also ends when the
// connect fails: the runtime's own waits only for the socket to become
// writable, which a refused connect on Windows never does, so each attempt
// would last the whole connect timeout. Everything else is as the runtime
// does it for a plain TCP connect: the host looked up with its resolver, the
// same codes and descriptions of each failure. Windows Sockets are started
// before the lookup, which needs them. A connected attempt's transfer gets
// its deadline here.
SOAP_SOCKET ServiceConnect(struct soap* soap, const char*, const char* host, int port) {
  ExchangeTransport& transport = TransportOf(soap);
  soap->errnum = 0;
  soap->errmode = 0;
  if (soap_valid_socket(soap->socket)) {
    soap->fclosesocket(soap, soap->socket);
    soap->socket = SOAP_INVALID_SOCKET;
  }
  if (!os::StartTcp()) {
    NoteTransport(transport, {"Windows Sockets could not be started: no connection to ",
                              transport.endpoint_host, ":", transport.endpoint_port});
    soap_set_receiver_error(soap, "WSAStartup failed", "TCP init failed in tcp_connect()",
                            SOAP_TCP_ERROR);
    return soap->socket = SOAP_INVALID_SOCKET;
  }
  std::memset(&soap->peer, 0, sizeof soap->peer);
  soap->peer.in.sin_family = AF_INET;
  soap->errmode = 2;
  if (soap->fresolve(soap, host, &soap->peer.in.sin_addr) != SOAP_OK) {
    const char* text = HostLookupErrorText(soap);
    NoteTransport(transport, {"the host name ", transport.endpoint_host,
                              " could not be resolved: ", text, " (error ", soap->errnum, ")"});
    soap_set_receiver_error(soap, text, "get host by name failed in tcp_connect()",
                            SOAP_TCP_ERROR);
    return soap->socket = SOAP_INVALID_SOCKET;
  }
  soap->errmode = 0;
  unsigned char address[4];
  std::memcpy(address, &soap->peer.in.sin_addr, sizeof address);
  os::TcpConnectSettings settings;
  settings.keep_alive = soap->keep_alive != 0 || soap->tcp_keep_alive != 0;
  settings.timeout_seconds = soap->connect_timeout;
  const os::TcpConnectResult result = os::ConnectTcp(address, port, settings);
  soap->errnum = result.error;
  switch (result.stage) {
    case os::TcpConnectStage::Connected:
      soap->imode &= ~SOAP_ENC_SSL;
      soap->omode &= ~SOAP_ENC_SSL;
      transport.deadline = os::SteadyMilliseconds() + transport.timeout_seconds * 1000LL;
      return soap->socket = static_cast<SOAP_SOCKET>(result.socket);
    case os::TcpConnectStage::Startup:
      NoteTransport(transport, {"Windows Sockets could not be started: no connection to ",
                                transport.endpoint_host, ":", transport.endpoint_port});
      soap_set_receiver_error(soap, "WSAStartup failed", "TCP init failed in tcp_connect()",
                              SOAP_TCP_ERROR);
      break;
    case os::TcpConnectStage::Timeout:
      NoteTransport(transport,
                    {"connect to ", transport.endpoint_host, ":", transport.endpoint_port,
                     ": no connection within ", soap->connect_timeout, " s"});
      soap_set_receiver_error(soap, "Timeout", "connect failed in tcp_connect()", SOAP_TCP_ERROR);
      break;
    case os::TcpConnectStage::Socket:
    case os::TcpConnectStage::Option:
    case os::TcpConnectStage::Connect:
      NoteSystemError(transport,
                      result.stage == os::TcpConnectStage::Socket   ? "socket for"
                      : result.stage == os::TcpConnectStage::Option ? "socket option for"
                                                                    : "connect to",
                      result.error);
      os::SocketErrorText(result.error, soap->msgbuf, sizeof soap->msgbuf);
      soap_set_receiver_error(soap, soap->msgbuf,
                              result.stage == os::TcpConnectStage::Socket
                                  ? "socket failed in tcp_connect()"
                              : result.stage == os::TcpConnectStage::Option
                                  ? OptionFailureDetail(result.failed_option)
                                  : "connect failed in tcp_connect()",
                              SOAP_TCP_ERROR);
      break;
  }
  return soap->socket = SOAP_INVALID_SOCKET;
}

// The runtime's send (its fsend hook): all bytes, each wait bounded by the
// attempt's deadline. Without a socket nothing is sent: the runtime would
// write to the process's standard output instead.
int ServiceSend(struct soap* soap, const char* data, size_t size) {
  ExchangeTransport& transport = TransportOf(soap);
  soap->errnum = 0;
  if (!soap_valid_socket(soap->socket)) {
    NoteTransport(transport, {"no connection to ", transport.endpoint_host, ":",
                              transport.endpoint_port, ": nothing sent"});
    return soap_set_receiver_error(soap, "No connection", "no socket to send on",
                                   SOAP_TCP_ERROR);
  }
  const os::TcpIoResult result = os::SendTcp(soap->socket, data, size, transport.deadline);
  transport.wait_first = true;
  if (result.status == os::TcpIoStatus::Done) return SOAP_OK;
  transport.transport_failed = true;
  if (result.status == os::TcpIoStatus::Timeout) {
    NoteTransport(transport, {"send to ", transport.endpoint_host, ":", transport.endpoint_port,
                              ": not done within Timeout (", transport.timeout_seconds, " s)"});
  } else {
    soap->errnum = result.error;
    NoteSystemError(transport, "send to", result.error);
  }
  return SOAP_EOF;
}

// The runtime's receive (its frecv hook): at most the answer's bound, each
// wait bounded by the attempt's deadline; 0 ends the answer. Without a
// socket nothing is read: the runtime would read the process's standard
// input instead.
size_t ServiceReceive(struct soap* soap, char* buffer, size_t size) {
  ExchangeTransport& transport = TransportOf(soap);
  soap->errnum = 0;
  if (!soap_valid_socket(soap->socket)) return 0;
  if (transport.transport_failed) return 0;
  const size_t bound = AnswerBoundSoFar(soap);
  if (transport.received > bound) {
    transport.cut = true;
    return 0;
  }
  if (size > bound + 1 - transport.received) size = bound + 1 - transport.received;
  const os::TcpIoResult result =
      os::ReceiveTcp(soap->socket, buffer, size, transport.deadline, transport.wait_first);
  transport.wait_first = false;
  if (result.status == os::TcpIoStatus::Done) {
    transport.received += result.bytes;
    return result.bytes;
  }
  transport.transport_failed = true;
  if (result.status == os::TcpIoStatus::Timeout) {
    NoteTransport(transport,
                  {"no complete answer from ", transport.endpoint_host, ":",
                   transport.endpoint_port, " within Timeout (", transport.timeout_seconds,
                   " s): ", transport.received, " bytes received"});
  } else {
    soap->errnum = result.error;
    NoteSystemError(transport, "receive from", result.error);
  }
  return 0;
}

// Every piece of output, in the counting pass and the sending pass alike (so
// that Content-Length counts what is sent): U+007F, which the runtime writes
// as the byte itself, goes out as a character reference like U+0080 to
// U+009F. Only the request's text and the namespace settings can hold it.
int FilterOutput(struct soap* soap, const char** data, size_t* size) {
  if (*size == 0 || std::memchr(*data, 0x7F, *size) == nullptr) return SOAP_OK;
  ExchangeTransport& transport = TransportOf(soap);
  transport.filtered.clear();
  for (size_t i = 0; i < *size; ++i) {
    if ((*data)[i] == 0x7F)
      transport.filtered += "&#x7F;";
    else
      transport.filtered += (*data)[i];
  }
  *data = transport.filtered.data();
  *size = transport.filtered.size();
  return SOAP_OK;
}

}  // namespace

void InstallServiceTransport(struct soap* context, int timeout_seconds, bool filter_output) {
  TransportOf(context).timeout_seconds = timeout_seconds;
  context->connect_timeout = kConnectTimeoutSeconds;
  context->recv_timeout = 0;
  context->send_timeout = 0;
  context->transfer_timeout = 0;
  context->fopen = ServiceConnect;
  context->fsend = ServiceSend;
  context->frecv = ServiceReceive;
  if (filter_output) context->ffiltersend = FilterOutput;
  context->sendfd = -1;  // never the process's standard streams
  context->recvfd = -1;
}

bool AimAtEndpoint(struct soap* context, const std::string& endpoint, std::string* problem) {
  if (!IsUsableEndpoint(endpoint, problem)) return false;
  ExchangeTransport& transport = TransportOf(context);
  // For the log lines: the host and port as the runtime reads them.
  soap_set_endpoint(context, endpoint.c_str());
  // A usable endpoint's host fits (kMaxHostLength).
  const size_t n = strnlen(context->host, sizeof transport.endpoint_host - 1);
  std::memcpy(transport.endpoint_host, context->host, n);
  transport.endpoint_host[n] = '\0';
  transport.endpoint_port = context->port;
  return true;
}

void RefuseAttempt(struct soap* context, const std::string& problem) {
  NoteTransport(TransportOf(context), {"no connection attempted: ", problem.c_str()});
  soap_set_receiver_error(context, "Endpoint not usable",
                          "the endpoint URL from HostName and Port cannot be used",
                          SOAP_TCP_ERROR);
}

void NoteEndedConnection(struct soap* context) {
  ExchangeTransport& transport = TransportOf(context);
  if (transport.transport_note[0] != '\0' || transport.deadline == 0) return;
  NoteTransport(transport,
                {"the connection to ", transport.endpoint_host, ":", transport.endpoint_port,
                 " ended after ", transport.received, " bytes, before a complete answer"});
}

}  // namespace kx
