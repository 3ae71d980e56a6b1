#include "hsm/hsm_exchange.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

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

// True when the endpoint names no host ("http://:port/..."): the runtime
// would then use the process's standard output and input instead of a socket.
bool HasEmptyHost(const std::string& endpoint) {
  size_t start = endpoint.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  return start >= endpoint.size() || endpoint[start] == ':' || endpoint[start] == '/';
}

// The largest answer the runtime receives (HTTP header and body, with its
// chunk framing): a legitimate answer carries at most 1023 ANSI bytes, which
// as XML are at most 1023 escaped characters of a few bytes each within an
// envelope of some hundred bytes. A longer answer ends the attempt when this
// much has arrived, so that any answer costs bounded memory.
constexpr unsigned long kMaxAnswerBytes = 64UL * 1024;

// The runtime reads the body of an answer with an HTTP error status into one
// block of the size that Content-Length announces, allocated before the body
// arrives: any peer could make it ask for gigabytes. An announced length
// beyond kMaxAnswerBytes is ignored, and such a body is read like one
// without a length, up to the end of the connection or kMaxAnswerBytes
// (an error status then has no description, the code is the same).
constexpr unsigned long long kMaxAnnouncedLength = kMaxAnswerBytes;

// The URI of the namespace that a response element in a namespace other than
// the configured one came in, kept for one diagnostic line (longer URIs are
// cut at that many bytes).
constexpr size_t kNamespaceNoteSize = 256;

// One call's context: the runtime's context and what the library's hooks
// keep beside it. The hooks get the runtime's context and find the call from
// it: the context is the first member of a standard-layout record.
struct ExchangeCall {
  struct soap soap;
  int (*parse_header)(struct soap*, const char*, const char*) = nullptr;
  const char* target_namespace = nullptr;
  bool other_namespace = false;  // the last attempt's response element was elsewhere
  char answer_namespace[kNamespaceNoteSize] = {};  // empty: in no namespace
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

int ParseHeader(struct soap* context, const char* key, const char* value) {
  if (key != nullptr && value != nullptr && IsContentLength(key) &&
      std::strtoull(value, nullptr, 10) > kMaxAnnouncedLength)
    return SOAP_OK;
  return CallOf(context).parse_header(context, key, value);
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
      {"SO_SNDBUF", "setsockopt SO_SNDBUF failed in tcp_connect()"},
      {"SO_RCVBUF", "setsockopt SO_RCVBUF failed in tcp_connect()"},
      {"TCP_NODELAY", "setsockopt TCP_NODELAY failed in tcp_connect()"}};
  for (const auto& d : kDetails)
    if (std::strcmp(d[0], option) == 0) return d[1];
  return "setsockopt failed in tcp_connect()";
}

// The runtime's connect (its fopen hook) with a wait that also ends when the
// connect fails: the runtime's own waits only for the socket to become
// writable, which a refused connect on Windows never does, so each attempt
// would last the whole connect timeout. Everything else is as the runtime
// does it for a plain TCP connect: the host looked up with its resolver, its
// socket options, the same codes and descriptions of each failure.
SOAP_SOCKET ServiceConnect(struct soap* soap, const char*, const char* host, int port) {
  soap->errnum = 0;
  soap->errmode = 0;
  if (soap_valid_socket(soap->socket)) {
    soap->fclosesocket(soap, soap->socket);
    soap->socket = SOAP_INVALID_SOCKET;
  }
  std::memset(&soap->peer, 0, sizeof soap->peer);
  soap->peer.in.sin_family = AF_INET;
  soap->errmode = 2;
  if (soap->fresolve(soap, host, &soap->peer.in.sin_addr) != SOAP_OK) {
    soap_set_receiver_error(soap, HostLookupErrorText(soap),
                            "get host by name failed in tcp_connect()", SOAP_TCP_ERROR);
    return soap->socket = SOAP_INVALID_SOCKET;
  }
  soap->errmode = 0;
  unsigned char address[4];
  std::memcpy(address, &soap->peer.in.sin_addr, sizeof address);
  os::TcpConnectSettings settings;
  settings.send_buffer = soap->sndbuf > 0 ? static_cast<int>(soap->sndbuf) : 0;
  settings.receive_buffer = soap->rcvbuf > 0 ? static_cast<int>(soap->rcvbuf) : 0;
  settings.keep_alive = soap->keep_alive != 0 || soap->tcp_keep_alive != 0;
  settings.timeout_seconds = soap->connect_timeout;
  settings.non_blocking = soap->recv_timeout != 0 || soap->send_timeout != 0;
  const os::TcpConnectResult result = os::ConnectTcp(address, port, settings);
  soap->errnum = result.error;
  switch (result.stage) {
    case os::TcpConnectStage::Connected:
      soap->imode &= ~SOAP_ENC_SSL;
      soap->omode &= ~SOAP_ENC_SSL;
      return soap->socket = static_cast<SOAP_SOCKET>(result.socket);
    case os::TcpConnectStage::Startup:
      soap_set_receiver_error(soap, "WSAStartup failed", "TCP init failed in tcp_connect()",
                              SOAP_TCP_ERROR);
      break;
    case os::TcpConnectStage::Timeout:
      soap_set_receiver_error(soap, "Timeout", "connect failed in tcp_connect()", SOAP_TCP_ERROR);
      break;
    case os::TcpConnectStage::Socket:
    case os::TcpConnectStage::Option:
    case os::TcpConnectStage::Connect:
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
// and in the log. The description needs the runtime's fault record;
// soap_print_fault would use a null one when there is no memory for it.
void DescribeFailedAttempt(struct soap* soap, const Diagnostics& diagnostics) {
  if (soap_faultcode(soap) == nullptr) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "Error %d fault: no memory to describe it",
                                soap->error);
    DiagnosticLine(diagnostics, DiagnosticStream::Error, line, n > 0 ? static_cast<size_t>(n) : 0);
    return;
  }
  if (diagnostics.console) soap_print_fault(soap, stderr);
  if (!diagnostics.log_file.empty()) {
    // The log keeps the first kLoggedDescription bytes of a description.
    char description[kLoggedDescription];
    soap_sprint_fault(soap, description, sizeof description);
    LogDiagnosticText(diagnostics, description);
  }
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
  // Bounded waits once connected: a service that never answers ends the
  // attempt with the runtime's code instead of holding the host's thread.
  soap.recv_timeout = options.timeout_seconds;
  soap.send_timeout = options.timeout_seconds;
  soap.transfer_timeout = options.timeout_seconds;
  soap.recv_maxlength = kMaxAnswerBytes;
  // cppcheck-suppress unreadVariable ; read by ParseHeader through the context
  call.parse_header = soap.fparsehdr;  // the runtime's own
  soap.fparsehdr = ParseHeader;
  call.target_namespace = options.target_namespace.c_str();
  soap.fseterror = NoteFault;
  soap.fopen = ServiceConnect;
  if (options.customize != nullptr) options.customize(&soap, options.customize_data);

  _ns1__callBusiness_USCOREfzyw request_element;
  request_element.in0 = const_cast<wchar_t*>(request_text.c_str());
  _ns1__callBusiness_USCOREfzywResponse response;

  std::wstring answer;
  int code = SOAP_OK;
  for (int attempt = 0;; ++attempt) {
    response.out = nullptr;
    call.other_namespace = false;
    if (HasEmptyHost(endpoint)) {
      soap_set_receiver_error(&soap, "Host name is empty", "no host in the endpoint URL",
                              SOAP_TCP_ERROR);
    } else {
      soap_call___ns1__callBusiness_USCOREfzyw(&soap, endpoint.c_str(), "", &request_element,
                                               response);
    }
    if (soap.error == SOAP_OK) {
      // The text lives in the context's memory: copy it before release.
      if (response.out != nullptr) answer = response.out;
      break;
    }
    // The answer outgrew the receive limit: too long, as a text over 1023
    // bytes is (a status whose body is not read as SOAP keeps its code).
    if (soap.count > soap.recv_maxlength && !(soap.error == soap.status && !ReadsSoapBody(soap.status))) {
      code = kHsmAnswerTooLong;
      break;
    }
    // A Fault the service sent (the runtime made its record while reading)
    // gets the code of its faultcode's namespace and name.
    if (IsFaultCode(soap.error) && soap.fault != nullptr) {
      const char** faultcode = soap_faultcode(&soap);
      soap.error = FaultCodeOf(faultcode != nullptr ? *faultcode : nullptr, namespaces.table[0].id);
    }
    DescribeFailedAttempt(&soap, diagnostics);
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
