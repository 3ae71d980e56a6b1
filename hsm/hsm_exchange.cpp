#include "hsm/hsm_exchange.h"

#include <clocale>
#include <cstdio>
#include <string>

#include "hsm/answer_hooks.h"
#include "hsm/service_namespaces.h"
#include "hsm/service_transport.h"
#include "hsm/transport_state.h"
#include "soapH.h"
#include "text/ansi_wide.h"

namespace kx {
namespace {

constexpr size_t kLoggedDescription = 4096;
constexpr int kAttempts = 2;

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
  const ExchangeTransport& transport = TransportOf(soap);
  if (transport.transport_note[0] != '\0') {
    // What the transport did, before the runtime's description, which calls
    // a refused connection a SOAP fault of the server.
    char line[kTransportNoteSize + 64];
    std::snprintf(line, sizeof line, "service attempt %d of %d (code %d): %s\n", attempt,
                  kAttempts, soap->error, transport.transport_note);
    LogDiagnosticText(diagnostics, line);
  }
  // The log keeps the first kLoggedDescription bytes of a description.
  char description[kLoggedDescription];
  soap_sprint_fault(soap, description, sizeof description);
  LogDiagnosticText(diagnostics, description);
}

}  // namespace

int HsmServiceExchange(const HsmRequest& request, const std::string& endpoint,
                       const HsmServiceOptions& options, char* message) {
  const std::wstring request_text = AnsiToWide(BuildRequestText(request));

  const Diagnostics console_only{};  // a configuration without [Log]
  const Diagnostics& diagnostics =
      options.diagnostics != nullptr ? *options.diagnostics : console_only;

  const ServiceNamespaces namespaces =
      MakeServiceNamespaces(options.target_namespace.c_str(), options.fault_namespace.c_str());

  // What the hooks keep, found through the context's `user`; it outlives
  // the context.
  ExchangeTransport transport;
  transport.customize_data = options.customize_data;
  // The C++ constructor initialises the context (soap_init); a second
  // soap_init would only clear its tables once more.
  struct soap soap;
  soap.user = &transport;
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
  UseChineseLocale();
  soap_set_mode(&soap, SOAP_C_UTFSTRING);
  InstallAnswerHooks(&soap, options.target_namespace.c_str());
  // Only a request whose text (or a namespace setting) holds U+007F needs
  // the output filter; it would cost every other exchange a look at each
  // piece.
  const bool may_hold_7f = request_text.find(L'\x7F') != std::wstring::npos ||
                           options.target_namespace.find('\x7F') != std::string::npos ||
                           options.fault_namespace.find('\x7F') != std::string::npos;
  InstallServiceTransport(
      &soap, options.timeout_seconds > 0 ? options.timeout_seconds : kDefaultTimeoutSeconds,
      may_hold_7f);
  if (options.customize != nullptr) options.customize(&soap, options.customize_data);

  _ns1__callBusiness_USCOREfzyw request_element;
  request_element.in0 = const_cast<wchar_t*>(request_text.c_str());
  _ns1__callBusiness_USCOREfzywResponse response;

  std::string endpoint_problem;
  const bool usable = AimAtEndpoint(&soap, endpoint, &endpoint_problem);

  std::wstring answer;
  int code = SOAP_OK;
  for (int attempt = 0;; ++attempt) {
    response.out = nullptr;
    BeginAttempt(transport);
    if (!usable) {
      RefuseAttempt(&soap, endpoint_problem);
    } else {
      soap_call___ns1__callBusiness_USCOREfzyw(&soap, endpoint.c_str(), "", &request_element,
                                               response);
    }
    // A transfer that ran out of time or broke has no complete answer, however
    // much of it the runtime had judged (a status line alone reads as an
    // empty answer of that status).
    if (transport.transport_failed && !transport.cut && soap.error != SOAP_OK &&
        !IsFaultCode(soap.error))
      soap.error = SOAP_EOF;
    // Bytes came but no status line was read: no HTTP answer at all.
    if (transport.received > 0 && !transport.http_seen)
      transport.http_invalid = "the answer has no HTTP status line";
    if (transport.http_invalid != nullptr && !transport.transport_failed && !transport.cut)
      soap_set_receiver_error(&soap, "HTTP error", transport.http_invalid, SOAP_HTTP_ERROR);
    if (soap.error == SOAP_OK) {
      // The text lives in the context's memory: copy it before release.
      if (response.out != nullptr) answer = response.out;
      break;
    }
    // The answer outgrew its bound: too long, as a text over 1023 bytes is
    // (a status whose body is not read as SOAP keeps its code).
    if (transport.cut && !(soap.error == soap.status && !ReadsSoapBody(soap.status))) {
      code = kHsmAnswerTooLong;
      break;
    }
    // A Fault the service sent (the runtime made its record while reading)
    // gets the code of its faultcode's namespace and name.
    if (IsFaultCode(soap.error) && soap.fault != nullptr) {
      const char** faultcode = soap_faultcode(&soap);
      soap.error = FaultCodeOf(faultcode != nullptr ? *faultcode : nullptr, namespaces.table[0].id);
    }
    if (soap.error == SOAP_EOF) NoteEndedConnection(&soap);
    DescribeFailedAttempt(&soap, attempt + 1, diagnostics);
    if (attempt + 1 >= kAttempts) {
      code = soap.error;
      break;
    }
  }

  if (code != SOAP_OK) {
    // The usual failure message points at the network; a namespace that
    // differs from the setting is named here.
    if (transport.other_namespace) {
      DiagnosticLine(diagnostics, DiagnosticStream::Error,
                     std::string("The service answered with its response element in the "
                                 "namespace \"") +
                         transport.answer_namespace + "\", not in \"" + transport.target_namespace +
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

void* HsmCustomizeData(struct soap* context) { return TransportOf(context).customize_data; }

}  // namespace kx
