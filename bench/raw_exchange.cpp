/*
 * Replays the library's service request over bare gSOAP socket callbacks and provides loopback
 * peers that answer fully, endlessly or not at all. The request bytes come from a hook around the
 * send callback of one real exchange; the raw client then sends them unchanged. No SOAP engine
 * parses messages here, so client and servers share one routine that finds a message's end from
 * its Content-Length. Each server handles one connection at a time on its own thread. Sockets are
 * closed by hand and then marked invalid, and a server's destructor sets the stop flag and drops
 * the thread before it frees the context that thread uses.
 */
#include "bench/raw_exchange.h"

#include <cstdlib>
#include <cstring>
#include <utility>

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
  // gSOAP wants this order: managed C++ objects are destroyed first, then soap_end frees the
  // remaining memory of the context.
  soap_destroy(soap);
  soap_end(soap);
}

// Lives on the stack of CaptureRequestBytes for one exchange; `send` keeps the transport's own
// function so that the hook can pass the data on.
struct Capture {
  std::string bytes;
  int (*send)(struct soap*, const char*, size_t) = nullptr;
};

// Appends before forwarding, so a request that goes out in several sends is joined in order, while
// the exchange still gets the real send's result.
int CaptureSend(struct soap* soap, const char* data, size_t n) {
  Capture* capture = static_cast<Capture*>(kx::HsmCustomizeData(soap));
  capture->bytes.append(data, n);
  return capture->send(soap, data, n);
}

void CaptureTransport(struct soap* soap, void* data) {
  Capture* capture = static_cast<Capture*>(data);
  // Save the old callback before replacing it; in the other order CaptureSend would call itself
  // without end.
  capture->send = soap->fsend;
  soap->fsend = CaptureSend;
}

// Folds ASCII letters only, so the locale has no influence. `text` must be NUL-terminated: when it
// is shorter than the prefix, its NUL differs and ends the loop.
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
    // Found for each header line, the last one included, because the blank line's own CR LF starts
    // at header_end.
    const size_t next = text.find("\r\n", line);
    // 15 is the length of "Content-Length:", and the line must hold something behind it. With a
    // 34-byte header part and a length of 5 the result is 34 + 4 + 5 = 43. A length of 0 still
    // gives 38, so it is not mistaken for an incomplete header.
    if (next - line > 15 && StartsWithNoCase(text.c_str() + line, "Content-Length:"))
      return header_end + 4 + std::strtoul(text.c_str() + line + 15, nullptr, 10);
    line = next + 2;
  }
  return 0;
}

// A listening socket on 127.0.0.1 in `soap`; the port, or 0.
int BindSomePort(struct soap* soap, int backlog) {
  // Tries ports 47100 to 47499 in turn; a port already in use just moves the search on.
  for (int port = kFirstPort; port < kFirstPort + kPortTries; ++port) {
    if (soap_valid_socket(soap_bind(soap, "127.0.0.1", port, backlog))) return port;
  }
  return 0;
}

// Reads one HTTP request from the accepted socket of `soap`: its header and
// Content-Length bytes, at most 1 MiB.
void ReadRequest(struct soap* soap) {
  std::string request;
  char chunk[4096];
  while (request.size() < (1u << 20)) {
    const size_t n = soap->frecv(soap, chunk, sizeof chunk);
    // Zero bytes mean a close or a receive error; either ends the request with what has come so
    // far.
    if (n == 0) break;
    request.append(chunk, n);
    const size_t length = MessageLength(request);
    if (length != 0 && request.size() >= length) break;
  }
}

}  // namespace

std::string CaptureRequestBytes(const kx::HsmRequest& request, const std::string& endpoint) {
  Capture capture;
  kx::HsmServiceOptions options;
  options.customize = CaptureTransport;
  options.customize_data = &capture;
  char message[kx::kHsmMessageSize] = {0};
  // A failed exchange may have sent only part of its request, so its bytes are discarded.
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
  // Splits the endpoint into soap->host and soap->port, which the connect on the next line takes
  // as arguments.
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
    // Stops at the announced length without waiting for the peer to close. An answer without a
    // length is read until the receive returns 0.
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
    // Marked invalid so that ending the context does not close the same descriptor a second time.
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
  // The attempt that finds the queue full gets no reply, so this timeout of one second is what
  // ends the loop.
  filler_->connect_timeout = 1;
  for (int i = 0; i < 64; ++i) {
    // The context must not keep the previous connection: clients_ holds these sockets open, since
    // closing them could make room in the queue.
    filler_->socket = SOAP_INVALID_SOCKET;
    const SOAP_SOCKET sk = filler_->fopen(filler_.get(), endpoint.c_str(), "127.0.0.1", port);
    if (!soap_valid_socket(sk)) {
      // The first request that got no answer: the queue is full.
      if (!clients_.empty()) port_ = port;
      break;
    }
    // If all 64 attempts connect, the queue never proved full, port_ stays 0 and ok() is false.
    clients_.push_back(static_cast<long long>(sk));
  }
  filler_->socket = SOAP_INVALID_SOCKET;
}

FullListener::~FullListener() {
  for (long long sk : clients_) filler_->fclosesocket(filler_.get(), static_cast<SOAP_SOCKET>(sk));
  Release(filler_.get());
  Release(listener_.get());
}

LargeAnswerServer::LargeAnswerServer(unsigned long long answer_bytes)
    : soap_(new struct soap()), answer_bytes_(answer_bytes) {
  // Bound in the constructor, so port() is valid as soon as the object exists; 0 means that no
  // port was found and no thread runs.
  port_ = BindSomePort(soap_.get(), 4);
  soap_->accept_timeout = 1;  // seconds: the thread looks at stop_ this often
#ifdef MSG_NOSIGNAL
  soap_->socket_flags = MSG_NOSIGNAL;  // a client that goes is no signal
#endif
  if (port_ != 0) thread_ = std::make_unique<kxtest::Thread>([this] { Serve(); });
}

LargeAnswerServer::~LargeAnswerServer() {
  // The flag must be set before the thread object goes, or Serve would not leave its loop; the
  // context is released last because Serve works on it.
  stop_ = true;
  thread_.reset();
  Release(soap_.get());
}

void LargeAnswerServer::Serve() {
  struct soap* soap = soap_.get();
  static const char kHead[] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
      "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
      "<ns1:callBusiness_fzywResponse xmlns:ns1=\"http://hsm.kxcard/callBusiness\"><ns1:out>";
  static const char kTail[] =
      "</ns1:out></ns1:callBusiness_fzywResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  const std::string filler(64 * 1024, 'A');
  while (!stop_) {
    // A timeout and a failed accept both come back here, where stop_ is tested again.
    if (!soap_valid_socket(soap_accept(soap))) continue;
    // The whole request first, so that the client is reading when the
    // answer comes.
    ReadRequest(soap);
    std::string header = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n";
    const unsigned long long frame = sizeof kHead - 1 + sizeof kTail - 1;
    unsigned long long text = 0;
    // With 0 no Content-Length is written, so for the client only the close of the connection ends
    // the message.
    if (answer_bytes_ != 0) {
      const std::string probe = header + "Content-Length: " + std::to_string(answer_bytes_) +
                                "\r\nConnection: close\r\n\r\n";
      const unsigned long long fixed = probe.size() + frame;
      // Filler makes up what header and envelope leave over; a requested size below their sum
      // gives 0 instead of wrapping around.
      text = answer_bytes_ > fixed ? answer_bytes_ - fixed : 0;
      header += "Content-Length: " + std::to_string(frame + text) + "\r\n";
    }
    header += "Connection: close\r\n\r\n";
    bool ok = soap->fsend(soap, header.data(), header.size()) == SOAP_OK &&
              soap->fsend(soap, kHead, sizeof kHead - 1) == SOAP_OK;
    // Sends blocks of 64 KiB, the last one cut to the remainder. In the endless case only a failed
    // send or stop_ ends the loop.
    for (unsigned long long sent = 0; ok && !stop_ && (answer_bytes_ == 0 || sent < text);) {
      const size_t n = answer_bytes_ == 0 || text - sent > filler.size()
                           ? filler.size()
                           : static_cast<size_t>(text - sent);
      ok = soap->fsend(soap, filler.data(), n) == SOAP_OK;
      sent += n;
    }
    if (ok && answer_bytes_ != 0) soap->fsend(soap, kTail, sizeof kTail - 1);
    soap->fclosesocket(soap, soap->socket);
    soap->socket = SOAP_INVALID_SOCKET;
  }
}

std::string PaddedAnswer(const std::string& answer, size_t total_bytes) {
  const size_t header_end = answer.find("\r\n\r\n");
  if (header_end == std::string::npos) return std::string();
  std::string body = answer.substr(header_end + 4);
  // The envelope's own prefix, from "<PREFIX:Envelope".
  const size_t envelope = body.find(":Envelope");
  // The prefix differs between services, so it is read from the answer: "<SOAP-ENV:Envelope" gives
  // "SOAP-ENV".
  const size_t open = envelope == std::string::npos ? envelope : body.rfind('<', envelope);
  if (open == std::string::npos) return std::string();
  const std::string prefix = body.substr(open + 1, envelope - open - 1);
  const size_t soap_header = body.find("<" + prefix + ":Header>");
  const size_t soap_body = body.find("<" + prefix + ":Body");
  if (soap_body == std::string::npos) return std::string();
  const std::string open_pad = "<kxpad xmlns=\"urn:kxbench:padding\">";
  const std::string close_pad = "</kxpad>";
  std::string before = open_pad, after = close_pad;
  // An existing Header takes the padding as its first child; otherwise a new Header is put in
  // front of the Body, where SOAP requires it.
  size_t at = soap_header;
  if (soap_header == std::string::npos) {
    before = "<" + prefix + ":Header>" + open_pad;
    after = close_pad + "</" + prefix + ":Header>";
    at = soap_body;
  } else {
    at += prefix.size() + 9;  // behind "<PREFIX:Header>"
  }
  // The length's digits count too: settle them, then fill.
  size_t pad = 0;
  std::string http;
  // Padding changes the length's digits, which change the padding. With 900 bytes of body and tags
  // and a total of 100000, the first pass writes "900" and gets pad 99002; the second writes
  // "99902", two digits longer, and gets 99000; the third writes "99900" and keeps 99000.
  for (int i = 0; i < 3; ++i) {
    const size_t content = body.size() + before.size() + pad + after.size();
    http = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
           std::to_string(content) + "\r\nConnection: close\r\n\r\n";
    const size_t fixed = http.size() + body.size() + before.size() + after.size();
    // Checked before the unsigned subtraction, which would otherwise wrap to a huge padding.
    if (fixed > total_bytes) return std::string();
    pad = total_bytes - fixed;
  }
  body.insert(at, before + std::string(pad, 'A') + after);
  std::string padded = http + body;
  return padded.size() == total_bytes ? padded : std::string();
}

FixedAnswerServer::FixedAnswerServer(std::string response)
    : soap_(new struct soap()), response_(std::move(response)) {
  port_ = BindSomePort(soap_.get(), 16);
  soap_->accept_timeout = 1;  // seconds: the thread looks at stop_ this often
#ifdef MSG_NOSIGNAL
  soap_->socket_flags = MSG_NOSIGNAL;
#endif
  if (port_ != 0) thread_ = std::make_unique<kxtest::Thread>([this] { Serve(); });
}

FixedAnswerServer::~FixedAnswerServer() {
  stop_ = true;
  thread_.reset();
  Release(soap_.get());
}

void FixedAnswerServer::Serve() {
  struct soap* soap = soap_.get();
  while (!stop_) {
    if (!soap_valid_socket(soap_accept(soap))) continue;
    ReadRequest(soap);
    // The result is not looked at: whether or not the client took the answer, the connection is
    // closed and the next one accepted.
    soap->fsend(soap, response_.data(), response_.size());
    soap->fclosesocket(soap, soap->socket);
    soap->socket = SOAP_INVALID_SOCKET;
  }
}

}  // namespace kxbench
