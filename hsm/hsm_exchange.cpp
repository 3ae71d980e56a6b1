#include "hsm/hsm_exchange.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "hsm/service_endpoint.h"
#include "hsm/service_namespaces.h"
#include "platform/platform.h"
#include "soapH.h"
#include "text/ansi_wide.h"

namespace kx {


namespace {

constexpr int kConnectTimeoutSeconds = 2;
constexpr size_t kLoggedDescription = 4096;
constexpr int kAttempts = 2;

// "调用加密机服务失败，请检查本地网络，错误码："
const char kFailurePrefix[] =
    "\xB5\xF7\xD3\xC3\xBC\xD3\xC3\xDC\xBB\xFA\xB7\xFE\xCE\xF1\xCA\xA7\xB0\xDC\xA3\xAC\xC7\xEB"
    "\xBC\xEC\xB2\xE9\xB1\xBE\xB5\xD8\xCD\xF8\xC2\xE7\xA3\xAC\xB4\xED\xCE\xF3\xC2\xEB\xA3\xBA";

// The largest answer the runtime receives (HTTP header and body, with its
// chunk framing): a legitimate answer carries at most 1023 ANSI bytes, which
// as XML are at most 1023 escaped characters of a few bytes each within an
// envelope of some hundred bytes. A longer answer ends the attempt when this
// much has arrived, so that any answer costs bounded memory.
constexpr size_t kMaxAnswerBytes = size_t{64} * 1024;

// The same for an answer with the status 400 or 500, which carries a SOAP
// Fault: services put whole stack traces into its detail, so a Fault may be
// much longer than an answer and still be classified by its faultcode.
constexpr size_t kMaxFaultAnswerBytes = size_t{1024} * 1024;

size_t AnswerBound(int status) {
  return status == 400 || status == 500 ? kMaxFaultAnswerBytes : kMaxAnswerBytes;
}

// The URI of the namespace that a response element in a namespace other than
// the configured one came in, kept for one diagnostic line (longer URIs are
// cut at that many bytes).
constexpr size_t kNamespaceNoteSize = 256;

// What one attempt's transport did, for the log: one line when it failed.
constexpr size_t kTransportNoteSize = 512;

// One call's context: the runtime's context and what the library's hooks
// keep beside it. The hooks get the runtime's context and find the call from
// it: the context is the first member of a standard-layout record.
struct ExchangeCall {
  struct soap soap;
  int (*parse_header)(struct soap*, const char*, const char*) = nullptr;
  int (*parse_http)(struct soap*) = nullptr;
  const char* target_namespace = nullptr;
  bool other_namespace = false;  // the last attempt's response element was elsewhere
  char answer_namespace[kNamespaceNoteSize] = {};  // empty: in no namespace
  int timeout_seconds = 0;  // "Timeout": the bound of an attempt's transfer

  // Per attempt, reset when it connects.
  long long deadline = 0;       // SteadyMilliseconds at which the transfer ends
  bool wait_first = false;      // a request went out: its answer is not there yet
  size_t received = 0;          // bytes of the answer so far, framing included
  bool cut = false;             // the answer outgrew its bound
  bool http_seen = false;       // the answer's status line was read
  const char* http_invalid = nullptr;  // why the answer is no HTTP to trust
  bool has_length = false;      // a Content-Length header was read
  unsigned long long length = 0;  // its value
  bool transport_failed = false;  // a send or receive failed or ran out of time
  char transport_note[kTransportNoteSize] = {};  // empty: the transport did its part
  char endpoint_host[kMaxHostLength + 1] = {};
  int endpoint_port = 0;
  std::string filtered;  // the last piece of output with U+007F as a reference
};
static_assert(std::is_standard_layout<ExchangeCall>::value,
              "the hooks find the call from its context");

ExchangeCall& CallOf(struct soap* context) { return *reinterpret_cast<ExchangeCall*>(context); }

bool IsContentLength(const char* key) {
  static const char kName[] = "content-length";
  size_t i = 0;
  for (; key[i] != '\0' && kName[i] != '\0'; ++i) {
    const char c = key[i] >= 'A' && key[i] <= 'Z' ? static_cast<char>(key[i] - 'A' + 'a') : key[i];
    if (c != kName[i]) return false;
  }
  return key[i] == '\0' && kName[i] == '\0';
}

// Content-Length as the runtime reads it: leading digits, the rest ignored.
unsigned long long LengthValue(const char* value) { return std::strtoull(value, nullptr, 10); }

// Each header line of an answer. Two Content-Length headers that differ make
// the body's end a guess (a request-smuggling pattern): the answer is not
// HTTP the exchange can trust. The runtime reads the body of an answer with
// an HTTP error status into one block of the size that Content-Length
// announces, allocated before the body arrives: an announced length beyond
// the answer's bound is not passed on, and such a body is read like one
// without a length, up to the end of the connection or the bound.
int ParseHeader(struct soap* context, const char* key, const char* value) {
  ExchangeCall& call = CallOf(context);
  if (key != nullptr && value != nullptr && IsContentLength(key)) {
    const unsigned long long length = LengthValue(value);
    if (call.has_length && length != call.length) {
      call.http_invalid = "two different Content-Length headers in the answer";
      return SOAP_HTTP_ERROR;
    }
    call.has_length = true;
    call.length = length;
    if (length > AnswerBound(context->status)) return SOAP_OK;
  }
  return call.parse_header(context, key, value);
}

// A status line as HTTP/1.x has it: "HTTP/" digit "." digit, a space, and a
// status of three digits from 100 to 599 followed by a space or nothing.
// The runtime takes any number after the first space and keeps it in 16
// bits (65736 would read as 200) and accepts a first line without one.
bool IsStatusLine(const char* line) {
  if (std::strncmp(line, "HTTP/", 5) != 0) return false;
  const char* p = line + 5;
  if (!(p[0] >= '0' && p[0] <= '9' && p[1] == '.' && p[2] >= '0' && p[2] <= '9' && p[3] == ' '))
    return false;
  p += 4;
  int status = 0;
  for (int i = 0; i < 3; ++i, ++p) {
    if (*p < '0' || *p > '9') return false;
    status = status * 10 + (*p - '0');
  }
  return (*p == '\0' || *p == ' ' || *p == '\t') && status >= 100 && status <= 599;
}

// The runtime's reading of the status line and headers, then a check of the
// status line it read (still in msgbuf). The runtime turns an error here
// into the answer's status; the exchange sets the code after the attempt.
int ParseHttp(struct soap* context) {
  ExchangeCall& call = CallOf(context);
  const int error = call.parse_http(context);
  call.http_seen = true;
  if (error != SOAP_OK && error != context->status) return error;  // no answer, or a header
  if (!IsStatusLine(context->msgbuf)) {
    call.http_invalid = "the answer has no valid HTTP status line";
    return SOAP_HTTP_ERROR;
  }
  return error;
}

constexpr char kResponseName[] = "callBusiness_fzywResponse";

// The element name without its prefix.
const char* LocalName(const char* tag) {
  const char* colon = std::strchr(tag, ':');
  return colon != nullptr ? colon + 1 : tag;
}

// Called by the runtime whenever it makes a fault record. The one case kept:
// the SOAP body held an element of the response's name that did not match
// the configured namespace (nothing else of the body matched either). The
// runtime then still holds the answer's namespace declarations and the tag
// as the answer wrote it, so it can name the namespace.
void NoteFault(struct soap* context, const char**, const char**) {
  ExchangeCall& call = CallOf(context);
  if (context->nlist == nullptr || context->error < 200 || context->error > 299 ||
      std::strcmp(LocalName(context->tag), kResponseName) != 0)
    return;
  const int error = context->error;  // an unknown prefix sets the error field
  const char* uri = soap_current_namespace_tag(context, context->tag);
  context->error = error;
  if (uri != nullptr && std::strcmp(uri, call.target_namespace) == 0) return;
  call.other_namespace = true;
  const char* text = uri != nullptr ? uri : "";
  size_t n = std::strlen(text);
  if (n >= kNamespaceNoteSize) n = kNamespaceNoteSize - 1;
  std::memcpy(call.answer_namespace, text, n);
  call.answer_namespace[n] = '\0';
}

// The code of a SOAP Fault the service sent, from its faultcode as the
// runtime read it. The runtime writes a faultcode's prefix as the prefix of
// the namespace table's entry for its URI, so a code in the envelope
// namespace (SOAP 1.1 or 1.2, whatever prefix the answer chose) stands there
// as "SOAP-ENV:<name>". The runtime's own comparison looks that prefix up
// among the answer's declarations and fails for an answer that names the
// envelope namespace otherwise.
int FaultCodeOf(const char* faultcode, const char* envelope_prefix) {
  const size_t n = std::strlen(envelope_prefix);
  if (faultcode == nullptr || std::strncmp(faultcode, envelope_prefix, n) != 0 ||
      faultcode[n] != ':')
    return SOAP_FAULT;
  const char* name = faultcode + n + 1;
  if (std::strcmp(name, "Server") == 0 || std::strcmp(name, "Receiver") == 0) return SOAP_SVR_FAULT;
  if (std::strcmp(name, "Client") == 0 || std::strcmp(name, "Sender") == 0) return SOAP_CLI_FAULT;
  if (std::strcmp(name, "MustUnderstand") == 0) return SOAP_MUSTUNDERSTAND;
  if (std::strcmp(name, "VersionMismatch") == 0) return SOAP_VERSIONMISMATCH;
  return SOAP_FAULT;
}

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
void NoteTransport(ExchangeCall& call, std::initializer_list<NotePiece> pieces) {
  char* out = call.transport_note;
  size_t left = sizeof call.transport_note - 1;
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

void NoteSystemError(ExchangeCall& call, const char* what, int error) {
  char text[256];
  os::SocketErrorText(error, text, sizeof text);
  NoteTransport(call, {what, " ", call.endpoint_host, ":", call.endpoint_port, " failed: ", text,
                       " (system error ", error, ")"});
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
  ExchangeCall& call = CallOf(soap);
  soap->errnum = 0;
  soap->errmode = 0;
  if (soap_valid_socket(soap->socket)) {
    soap->fclosesocket(soap, soap->socket);
    soap->socket = SOAP_INVALID_SOCKET;
  }
  if (!os::StartTcp()) {
    NoteTransport(call, {"Windows Sockets could not be started: no connection to ",
                         call.endpoint_host, ":", call.endpoint_port});
    soap_set_receiver_error(soap, "WSAStartup failed", "TCP init failed in tcp_connect()",
                            SOAP_TCP_ERROR);
    return soap->socket = SOAP_INVALID_SOCKET;
  }
  std::memset(&soap->peer, 0, sizeof soap->peer);
  soap->peer.in.sin_family = AF_INET;
  soap->errmode = 2;
  if (soap->fresolve(soap, host, &soap->peer.in.sin_addr) != SOAP_OK) {
    const char* text = HostLookupErrorText(soap);
    NoteTransport(call, {"the host name ", call.endpoint_host, " could not be resolved: ", text,
                         " (error ", soap->errnum, ")"});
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
      call.deadline = os::SteadyMilliseconds() + call.timeout_seconds * 1000LL;
      return soap->socket = static_cast<SOAP_SOCKET>(result.socket);
    case os::TcpConnectStage::Startup:
      NoteTransport(call, {"Windows Sockets could not be started: no connection to ",
                           call.endpoint_host, ":", call.endpoint_port});
      soap_set_receiver_error(soap, "WSAStartup failed", "TCP init failed in tcp_connect()",
                              SOAP_TCP_ERROR);
      break;
    case os::TcpConnectStage::Timeout:
      NoteTransport(call, {"connect to ", call.endpoint_host, ":", call.endpoint_port,
                           ": no connection within ", soap->connect_timeout, " s"});
      soap_set_receiver_error(soap, "Timeout", "connect failed in tcp_connect()", SOAP_TCP_ERROR);
      break;
    case os::TcpConnectStage::Socket:
    case os::TcpConnectStage::Option:
    case os::TcpConnectStage::Connect:
      NoteSystemError(call,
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
  ExchangeCall& call = CallOf(soap);
  soap->errnum = 0;
  if (!soap_valid_socket(soap->socket)) {
    NoteTransport(call, {"no connection to ", call.endpoint_host, ":", call.endpoint_port,
                         ": nothing sent"});
    return soap_set_receiver_error(soap, "No connection", "no socket to send on",
                                   SOAP_TCP_ERROR);
  }
  const os::TcpIoResult result = os::SendTcp(soap->socket, data, size, call.deadline);
  call.wait_first = true;
  if (result.status == os::TcpIoStatus::Done) return SOAP_OK;
  call.transport_failed = true;
  if (result.status == os::TcpIoStatus::Timeout) {
    NoteTransport(call, {"send to ", call.endpoint_host, ":", call.endpoint_port,
                         ": not done within Timeout (", call.timeout_seconds, " s)"});
  } else {
    soap->errnum = result.error;
    NoteSystemError(call, "send to", result.error);
  }
  return SOAP_EOF;
}

// The runtime's receive (its frecv hook): at most the answer's bound, each
// wait bounded by the attempt's deadline; 0 ends the answer. Without a
// socket nothing is read: the runtime would read the process's standard
// input instead.
size_t ServiceReceive(struct soap* soap, char* buffer, size_t size) {
  ExchangeCall& call = CallOf(soap);
  soap->errnum = 0;
  if (!soap_valid_socket(soap->socket)) return 0;
  if (call.transport_failed) return 0;
  // Until the status is read, the larger of the bounds applies.
  const size_t bound = call.http_seen ? AnswerBound(soap->status) : kMaxFaultAnswerBytes;
  if (call.received > bound) {
    call.cut = true;
    return 0;
  }
  if (size > bound + 1 - call.received) size = bound + 1 - call.received;
  const os::TcpIoResult result =
      os::ReceiveTcp(soap->socket, buffer, size, call.deadline, call.wait_first);
  call.wait_first = false;
  if (result.status == os::TcpIoStatus::Done) {
    call.received += result.bytes;
    return result.bytes;
  }
  call.transport_failed = true;
  if (result.status == os::TcpIoStatus::Timeout) {
    NoteTransport(call, {"no complete answer from ", call.endpoint_host, ":", call.endpoint_port,
                         " within Timeout (", call.timeout_seconds, " s): ", call.received,
                         " bytes received"});
  } else {
    soap->errnum = result.error;
    NoteSystemError(call, "receive from", result.error);
  }
  return 0;
}

// Every piece of output, in the counting pass and the sending pass alike (so
// that Content-Length counts what is sent): U+007F, which the runtime writes
// as the byte itself, goes out as a character reference like U+0080 to
// U+009F. Only the request's text and the namespace settings can hold it.
int FilterOutput(struct soap* soap, const char** data, size_t* size) {
  if (*size == 0 || std::memchr(*data, 0x7F, *size) == nullptr) return SOAP_OK;
  ExchangeCall& call = CallOf(soap);
  call.filtered.clear();
  for (size_t i = 0; i < *size; ++i) {
    if ((*data)[i] == 0x7F)
      call.filtered += "&#x7F;";
    else
      call.filtered += (*data)[i];
  }
  *data = call.filtered.data();
  *size = call.filtered.size();
  return SOAP_OK;
}

// Sets the process's C locale to Chinese (Simplified), "chs", as every
// exchange does, unless it already is that locale: setting it again costs
// the C library a rebuild of its tables (under Wine several milliseconds).
// The name it has is learnt once per process, by the first such call. Where
// the C library has no such locale (glibc), setting it fails and changes
// nothing, so nothing is done.
void UseChineseLocale() {
  static const std::string kName = [] {
    const char* name = std::setlocale(LC_ALL, "chs");
    return std::string(name != nullptr ? name : "");
  }();
  if (kName.empty()) return;
  const char* current = std::setlocale(LC_ALL, nullptr);
  if (current == nullptr || kName != current) std::setlocale(LC_ALL, "chs");
}

// The statuses whose answer body the runtime reads as a SOAP message; any
// other status is the attempt's code before the body is looked at.
bool ReadsSoapBody(int status) {
  return (status >= 200 && status <= 299) || status == 400 || status == 500;
}

bool IsFaultCode(int code) {
  return code == SOAP_CLI_FAULT || code == SOAP_SVR_FAULT || code == SOAP_MUSTUNDERSTAND ||
         code == SOAP_VERSIONMISMATCH || code == SOAP_FAULT;
}
void CopyToMessage(const std::string& text, char* message) {
  const size_t n = text.size() < kHsmMessageSize - 1 ? text.size() : kHsmMessageSize - 1;
  std::memcpy(message, text.data(), n);
  message[n] = '\0';
}

// Describes a failed attempt: on standard error as the runtime prints it,
// and in the log (there a failure of the transport as what happened to the
// connection, with the system's error). The description needs the runtime's fault record;
// soap_print_fault would use a null one when there is no memory for it.
void DescribeFailedAttempt(struct soap* soap, int attempt, const Diagnostics& diagnostics) {
  if (soap_faultcode(soap) == nullptr) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "Error %d fault: no memory to describe it",
                                soap->error);
    DiagnosticLine(diagnostics, DiagnosticStream::Error, line, n > 0 ? static_cast<size_t>(n) : 0);
    return;
  }
  if (diagnostics.console) soap_print_fault(soap, stderr);
  if (diagnostics.log_file.empty()) return;
  const ExchangeCall& call = CallOf(soap);
  if (call.transport_note[0] != '\0') {
    // What the transport did, before the runtime's description, which calls
    // a refused connection a SOAP fault of the server.
    char line[kTransportNoteSize + 64];
    std::snprintf(line, sizeof line, "service attempt %d of %d (code %d): %s\n", attempt,
                  kAttempts, soap->error, call.transport_note);
    LogDiagnosticText(diagnostics, line);
  }
  // The log keeps the first kLoggedDescription bytes of a description.
  char description[kLoggedDescription];
  soap_sprint_fault(soap, description, sizeof description);
  LogDiagnosticText(diagnostics, description);
}

}  // namespace

std::string ExchangeFailureMessage(int code) {
  return kFailurePrefix + std::to_string(code);
}

int HsmServiceExchange(const HsmRequest& request, const std::string& endpoint,
                       const HsmServiceOptions& options, char* message) {
  const std::wstring request_text = AnsiToWide(BuildRequestText(request));

  const Diagnostics console_only{};  // a configuration without [Log]
  const Diagnostics& diagnostics =
      options.diagnostics != nullptr ? *options.diagnostics : console_only;

  const ServiceNamespaces namespaces =
      MakeServiceNamespaces(options.target_namespace.c_str(), options.fault_namespace.c_str());

  // The C++ constructor initialises the context (soap_init); a second
  // soap_init would only clear its tables once more.
  ExchangeCall call;
  struct soap& soap = call.soap;
  // Ended on every way out: copying the answer throws when memory runs out.
  struct ContextEnd {
    struct soap* soap;
    ~ContextEnd() {
      soap_destroy(soap);
      soap_end(soap);
      soap_done(soap);
    }
  } context_end{&soap};
  soap_set_namespaces(&soap, namespaces.table);
  soap.connect_timeout = kConnectTimeoutSeconds;
  UseChineseLocale();
  soap_set_mode(&soap, SOAP_C_UTFSTRING);
  // The library's transport carries the attempt: the transfer's deadline
  // bounds each wait ("Timeout"), the answer's bound its memory, and it has
  // no fallback to the process's standard output and input. The runtime's
  // own waits stay off (they would add a select before every send and
  // receive and count the transfer in whole seconds).
  call.timeout_seconds = options.timeout_seconds > 0 ? options.timeout_seconds
                                                     : kDefaultTimeoutSeconds;
  soap.recv_timeout = 0;
  soap.send_timeout = 0;
  soap.transfer_timeout = 0;
  // cppcheck-suppress unreadVariable ; read by ParseHeader through the context
  call.parse_header = soap.fparsehdr;  // the runtime's own
  soap.fparsehdr = ParseHeader;
  // cppcheck-suppress unreadVariable ; read by ParseHttp through the context
  call.parse_http = soap.fparse;
  soap.fparse = ParseHttp;
  call.target_namespace = options.target_namespace.c_str();
  soap.fseterror = NoteFault;
  soap.fopen = ServiceConnect;
  soap.fsend = ServiceSend;
  soap.frecv = ServiceReceive;
  // Only a request whose text (or a namespace setting) holds U+007F needs
  // the filter; it would cost every other exchange a look at each piece.
  if (request_text.find(L'\x7F') != std::wstring::npos ||
      options.target_namespace.find('\x7F') != std::string::npos ||
      options.fault_namespace.find('\x7F') != std::string::npos)
    soap.ffiltersend = FilterOutput;
  soap.sendfd = -1;  // never the process's standard streams
  soap.recvfd = -1;
  if (options.customize != nullptr) options.customize(&soap, options.customize_data);

  _ns1__callBusiness_USCOREfzyw request_element;
  request_element.in0 = const_cast<wchar_t*>(request_text.c_str());
  _ns1__callBusiness_USCOREfzywResponse response;

  std::string endpoint_problem;
  const bool usable = IsUsableEndpoint(endpoint, &endpoint_problem);
  if (usable) {
    // For the log lines: the host and port as the runtime reads them.
    soap_set_endpoint(&soap, endpoint.c_str());
    // A usable endpoint's host fits (kMaxHostLength).
    const size_t n = strnlen(soap.host, sizeof call.endpoint_host - 1);
    std::memcpy(call.endpoint_host, soap.host, n);
    call.endpoint_host[n] = '\0';
    call.endpoint_port = soap.port;
  }

  std::wstring answer;
  int code = SOAP_OK;
  for (int attempt = 0;; ++attempt) {
    response.out = nullptr;
    call.other_namespace = false;
    call.received = 0;
    call.cut = false;
    call.http_seen = false;
    call.has_length = false;
    call.http_invalid = nullptr;
    call.wait_first = false;
    call.deadline = 0;
    call.transport_failed = false;
    call.transport_note[0] = '\0';
    if (!usable) {
      // No socket is opened and nothing is written anywhere.
      NoteTransport(call, {"no connection attempted: ", endpoint_problem.c_str()});
      soap_set_receiver_error(&soap, "Endpoint not usable",
                              "the endpoint URL from HostName and Port cannot be used",
                              SOAP_TCP_ERROR);
    } else {
      soap_call___ns1__callBusiness_USCOREfzyw(&soap, endpoint.c_str(), "", &request_element,
                                               response);
    }
    // A transfer that ran out of time or broke has no complete answer, however
    // much of it the runtime had judged (a status line alone reads as an
    // empty answer of that status).
    if (call.transport_failed && !call.cut && soap.error != SOAP_OK && !IsFaultCode(soap.error))
      soap.error = SOAP_EOF;
    // Bytes came but no status line was read: no HTTP answer at all.
    if (call.received > 0 && !call.http_seen)
      call.http_invalid = "the answer has no HTTP status line";
    if (call.http_invalid != nullptr && !call.transport_failed && !call.cut)
      soap_set_receiver_error(&soap, "HTTP error", call.http_invalid, SOAP_HTTP_ERROR);
    if (soap.error == SOAP_OK) {
      // The text lives in the context's memory: copy it before release.
      if (response.out != nullptr) answer = response.out;
      break;
    }
    // The answer outgrew its bound: too long, as a text over 1023 bytes is
    // (a status whose body is not read as SOAP keeps its code).
    if (call.cut && !(soap.error == soap.status && !ReadsSoapBody(soap.status))) {
      code = kHsmAnswerTooLong;
      break;
    }
    // A Fault the service sent (the runtime made its record while reading)
    // gets the code of its faultcode's namespace and name.
    if (IsFaultCode(soap.error) && soap.fault != nullptr) {
      const char** faultcode = soap_faultcode(&soap);
      soap.error = FaultCodeOf(faultcode != nullptr ? *faultcode : nullptr, namespaces.table[0].id);
    }
    if (soap.error == SOAP_EOF && call.transport_note[0] == '\0' && call.deadline != 0)
      NoteTransport(call, {"the connection to ", call.endpoint_host, ":", call.endpoint_port,
                           " ended after ", call.received, " bytes, before a complete answer"});
    DescribeFailedAttempt(&soap, attempt + 1, diagnostics);
    if (attempt + 1 >= kAttempts) {
      code = soap.error;
      break;
    }
  }

  if (code != SOAP_OK) {
    // The usual failure message points at the network; a namespace that
    // differs from the setting is named here.
    if (call.other_namespace) {
      DiagnosticLine(diagnostics, DiagnosticStream::Error,
                     std::string("The service answered with its response element in the "
                                 "namespace \"") +
                         call.answer_namespace + "\", not in \"" + call.target_namespace +
                         "\": set Namespace in [Server] of hsmconfig.ini to the service's "
                         "namespace");
    }
    CopyToMessage(ExchangeFailureMessage(code), message);
    return code;
  }
  const std::string text = WideToAnsi(answer);
  if (text.size() > static_cast<size_t>(kHsmMessageSize - 1)) {
    CopyToMessage(ExchangeFailureMessage(kHsmAnswerTooLong), message);
    return kHsmAnswerTooLong;
  }
  CopyToMessage(text, message);
  return 0;
}

}  // namespace kx
