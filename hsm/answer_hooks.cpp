#include "hsm/answer_hooks.h"

#include <cstdlib>
#include <cstring>

#include "hsm/transport_state.h"
#include "soapH.h"

namespace kx {
namespace {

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

// Content-Length as the runtime recognises the header: its own comparison,
// in which each '-' of the name stands for any character (so
// "ContentgLength" counts too).
bool IsContentLength(const char* key) { return soap_tag_cmp(key, "Content-Length") == 0; }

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
  ExchangeTransport& transport = TransportOf(context);
  if (key != nullptr && value != nullptr && IsContentLength(key)) {
    const unsigned long long length = LengthValue(value);
    if (transport.has_length && length != transport.length) {
      transport.http_invalid = "two different Content-Length headers in the answer";
      return SOAP_HTTP_ERROR;
    }
    transport.has_length = true;
    transport.length = length;
    if (length > AnswerBound(context->status)) return SOAP_OK;
  }
  return transport.parse_header(context, key, value);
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
  ExchangeTransport& transport = TransportOf(context);
  const int error = transport.parse_http(context);
  transport.http_seen = true;
  if (error != SOAP_OK && error != context->status) return error;  // no answer, or a header
  if (!IsStatusLine(context->msgbuf)) {
    transport.http_invalid = "the answer has no valid HTTP status line";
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
  ExchangeTransport& transport = TransportOf(context);
  if (context->nlist == nullptr || context->error < 200 || context->error > 299 ||
      std::strcmp(LocalName(context->tag), kResponseName) != 0)
    return;
  const int error = context->error;  // an unknown prefix sets the error field
  const char* uri = soap_current_namespace_tag(context, context->tag);
  context->error = error;
  if (uri != nullptr && std::strcmp(uri, transport.target_namespace) == 0) return;
  transport.other_namespace = true;
  const char* text = uri != nullptr ? uri : "";
  size_t n = std::strlen(text);
  if (n >= kNamespaceNoteSize) n = kNamespaceNoteSize - 1;
  std::memcpy(transport.answer_namespace, text, n);
  transport.answer_namespace[n] = '\0';
}

}  // namespace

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

size_t AnswerBoundSoFar(struct soap* context) {
  return TransportOf(context).http_seen ? AnswerBound(context->status) : kMaxFaultAnswerBytes;
}

bool ReadsSoapBody(int status) {
  return (status >= 200 && status <= 299) || status == 400 || status == 500;
}

bool IsFaultCode(int code) {
  return code == SOAP_CLI_FAULT || code == SOAP_SVR_FAULT || code == SOAP_MUSTUNDERSTAND ||
         code == SOAP_VERSIONMISMATCH || code == SOAP_FAULT;
}

void InstallAnswerHooks(struct soap* context, const char* target_namespace) {
  ExchangeTransport& transport = TransportOf(context);
  transport.target_namespace = target_namespace;
  transport.parse_header = context->fparsehdr;
  context->fparsehdr = ParseHeader;
  transport.parse_http = context->fparse;
  context->fparse = ParseHttp;
  context->fseterror = NoteFault;
}

}  // namespace kx
