#include "hsm/hsm_exchange.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hsm/service_namespaces.h"
#include "soapH.h"
#include "text/ansi_wide.h"

namespace kx {


namespace {

constexpr int kConnectTimeoutSeconds = 2;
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

// The runtime reads the body of an answer with an HTTP error status into one
// block of the size that Content-Length announces, allocated before the body
// arrives: any peer could make it ask for gigabytes. No answer of the service
// comes near kMaxAnnouncedLength; a larger announced length is ignored, and
// such a body is read to the end of the connection, like one without a
// length (an error status then has no description, the code is the same).
constexpr unsigned long long kMaxAnnouncedLength = 1024ULL * 1024;
int (*g_parse_header)(struct soap*, const char*, const char*) = nullptr;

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
  return g_parse_header(context, key, value);
}

void CopyToMessage(const std::string& text, char* message) {
  const size_t n = text.size() < kHsmMessageSize - 1 ? text.size() : kHsmMessageSize - 1;
  std::memcpy(message, text.data(), n);
  message[n] = '\0';
}

}  // namespace

std::string ExchangeFailureMessage(int code) {
  return kFailurePrefix + std::to_string(code);
}

int HsmServiceExchange(const HsmRequest& request, const std::string& endpoint,
                       const HsmServiceOptions& options, char* message) {
  const std::wstring request_text = AnsiToWide(BuildRequestText(request));

  const ServiceNamespaces namespaces =
      MakeServiceNamespaces(options.target_namespace.c_str(), options.fault_namespace.c_str());

  // The C++ constructor initialises the context (soap_init); a second
  // soap_init would only clear its tables once more.
  struct soap soap;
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
  std::setlocale(LC_ALL, "chs");
  soap_set_mode(&soap, SOAP_C_UTFSTRING);
  // Bounded waits once connected: a service that never answers ends the
  // attempt with the runtime's code instead of holding the host's thread.
  soap.recv_timeout = options.timeout_seconds;
  soap.send_timeout = options.timeout_seconds;
  soap.transfer_timeout = options.timeout_seconds;
  g_parse_header = soap.fparsehdr;  // the runtime's own; calls never overlap
  soap.fparsehdr = ParseHeader;
  if (options.customize != nullptr) options.customize(&soap, options.customize_data);

  _ns1__callBusiness_USCOREfzyw call;
  call.in0 = const_cast<wchar_t*>(request_text.c_str());
  _ns1__callBusiness_USCOREfzywResponse response;

  std::wstring answer;
  for (int attempt = 0;; ++attempt) {
    response.out = nullptr;
    if (HasEmptyHost(endpoint)) {
      soap_set_receiver_error(&soap, "Host name is empty", "no host in the endpoint URL",
                              SOAP_TCP_ERROR);
    } else {
      soap_call___ns1__callBusiness_USCOREfzyw(&soap, endpoint.c_str(), "", &call, response);
    }
    if (soap.error == SOAP_OK) {
      // The text lives in the context's memory: copy it before release.
      if (response.out != nullptr) answer = response.out;
      break;
    }
    // The description needs the runtime's fault record; soap_print_fault
    // would use a null one when there is no memory for it.
    if (soap_faultcode(&soap) != nullptr) {
      soap_print_fault(&soap, stderr);
    } else {
      std::fprintf(stderr, "Error %d fault: no memory to describe it\n", soap.error);
    }
    if (attempt + 1 >= kAttempts) break;
  }
  const int code = soap.error;

  if (code != SOAP_OK) {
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
