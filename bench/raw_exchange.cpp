#include "bench/raw_exchange.h"

#include <cstdlib>
#include <cstring>

#include "hsm/hsm_exchange.h"
#include "stdsoap2.h"

namespace kxbench {
namespace {

constexpr int kConnectTimeoutSeconds = 2;  // as the library's exchange
constexpr int kFirstPort = 47100;          // where the search for a port starts
constexpr int kPortTries = 400;

// The context's own memory (a fault record after a failed connect, for
// one) goes with soap_destroy and soap_end; its destructor only ends it.
void Release(struct soap* soap) {
  soap_destroy(soap);
  soap_end(soap);
}

struct Capture {
  std::string bytes;
  int (*send)(struct soap*, const char*, size_t) = nullptr;
};

int CaptureSend(struct soap* soap, const char* data, size_t n) {
  Capture* capture = static_cast<Capture*>(soap->user);
  capture->bytes.append(data, n);
  return capture->send(soap, data, n);
}

void CaptureTransport(struct soap* soap, void* data) {
  Capture* capture = static_cast<Capture*>(data);
  capture->send = soap->fsend;
  soap->user = capture;
  soap->fsend = CaptureSend;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    char a = *text, b = *prefix;
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Length of the HTTP message whose start is in `text`: header and body by
// its Content-Length; 0 while the header is incomplete or has no length.
size_t MessageLength(const std::string& text) {
  const size_t header_end = text.find("\r\n\r\n");
  if (header_end == std::string::npos) return 0;
  for (size_t line = 0; line < header_end;) {
    const size_t next = text.find("\r\n", line);
    if (next - line > 15 && StartsWithNoCase(text.c_str() + line, "Content-Length:"))
      return header_end + 4 + std::strtoul(text.c_str() + line + 15, nullptr, 10);
    line = next + 2;
  }
  return 0;
}

// A listening socket on 127.0.0.1 in `soap`; the port, or 0.
int BindSomePort(struct soap* soap, int backlog) {
  for (int port = kFirstPort; port < kFirstPort + kPortTries; ++port) {
    if (soap_valid_socket(soap_bind(soap, "127.0.0.1", port, backlog))) return port;
  }
  return 0;
}

}  // namespace

std::string CaptureRequestBytes(const kx::HsmRequest& request, const std::string& endpoint) {
  Capture capture;
  kx::HsmServiceOptions options;
  options.customize = CaptureTransport;
  options.customize_data = &capture;
  char message[kx::kHsmMessageSize] = {0};
  if (kx::HsmServiceExchange(request, endpoint, options, message) != 0) return std::string();
  return capture.bytes;
}

RawClient::RawClient() : soap_(new struct soap()) {
  soap_->connect_timeout = kConnectTimeoutSeconds;
}

RawClient::~RawClient() { Release(soap_.get()); }

bool RawClient::Post(const std::string& endpoint, const std::string& request,
                     std::string* answer) {
  struct soap* soap = soap_.get();
  answer->clear();
  soap_set_endpoint(soap, endpoint.c_str());
  soap->socket = soap->fopen(soap, endpoint.c_str(), soap->host, soap->port);
  if (!soap_valid_socket(soap->socket)) return false;
  bool ok = soap->fsend(soap, request.data(), request.size()) == SOAP_OK;
  char chunk[4096];
  while (ok) {
    const size_t n = soap->frecv(soap, chunk, sizeof chunk);
    if (n == 0) break;
    answer->append(chunk, n);
    const size_t length = MessageLength(*answer);
    if (length != 0 && answer->size() >= length) break;
  }
  soap->fclosesocket(soap, soap->socket);
  soap->socket = SOAP_INVALID_SOCKET;
  return ok && !answer->empty();
}

int FreePort() {
  struct soap soap;
  const int port = BindSomePort(&soap, 1);
  if (port != 0) {
    soap.fclosesocket(&soap, soap.master);
    soap.master = SOAP_INVALID_SOCKET;
  }
  Release(&soap);
  return port;
}

FullListener::FullListener() : listener_(new struct soap()), filler_(new struct soap()) {
  // Backlog 0: the kernel queues one connection (or a few); the next
  // connection request is dropped without an answer.
  const int port = BindSomePort(listener_.get(), 0);
  if (port == 0) return;
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(port) + "/";
  filler_->connect_timeout = 1;
  for (int i = 0; i < 64; ++i) {
    filler_->socket = SOAP_INVALID_SOCKET;
    const SOAP_SOCKET sk = filler_->fopen(filler_.get(), endpoint.c_str(), "127.0.0.1", port);
    if (!soap_valid_socket(sk)) {
      // The first request that got no answer: the queue is full.
      if (!clients_.empty()) port_ = port;
      break;
    }
    clients_.push_back(static_cast<long long>(sk));
  }
  filler_->socket = SOAP_INVALID_SOCKET;
}

FullListener::~FullListener() {
  for (long long sk : clients_) filler_->fclosesocket(filler_.get(), static_cast<SOAP_SOCKET>(sk));
  Release(filler_.get());
  Release(listener_.get());
}

}  // namespace kxbench
