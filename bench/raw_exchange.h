// The floor of the service exchange: the request bytes that the library
// sends, captured once, then sent by a minimal client as one HTTP POST over a
// fresh TCP connection, and the answer read. Sockets are the gSOAP runtime's
// own (its connect, send, receive and close functions), the same layer the
// library uses, so that the program is the same for Windows and Linux.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "hsm/hsm_request.h"
#include "tests/support/threads.h"

struct soap;

namespace kxbench {

// The bytes of one successful library exchange with the service at the
// endpoint (HTTP header and SOAP envelope, as sent); empty on failure.
std::string CaptureRequestBytes(const kx::HsmRequest& request, const std::string& endpoint);

class RawClient {
 public:
  RawClient();
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Connects (with the library's connect timeout), sends `request` in one
  // send, reads the whole HTTP answer (its header and Content-Length bytes,
  // or up to the peer's close) into `answer`, closes. False on failure.
  bool Post(const std::string& endpoint, const std::string& request, std::string* answer);

 private:
  std::unique_ptr<struct soap> soap_;
};

// A TCP port on 127.0.0.1 where nothing listens (bound once, then released).
int FreePort();

// A listener on 127.0.0.1 whose accept queue is full: it never accepts, and
// further connection requests get no answer at all.
class FullListener {
 public:
  FullListener();
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  int port() const { return port_; }
  int queued() const { return static_cast<int>(clients_.size()); }
  bool ok() const { return port_ != 0; }

 private:
  std::unique_ptr<struct soap> listener_;
  std::unique_ptr<struct soap> filler_;
  std::vector<long long> clients_;
  int port_ = 0;
};

// A service on 127.0.0.1 that answers every request with a well-formed
// response of `answer_bytes` bytes (HTTP header included, Content-Length
// given), or with one that never ends (no length, sent until the client
// goes) when `answer_bytes` is 0. It serves on a thread of its own until
// destroyed.
class LargeAnswerServer {
 public:
  explicit LargeAnswerServer(unsigned long long answer_bytes);
  ~LargeAnswerServer();
  LargeAnswerServer(const LargeAnswerServer&) = delete;
  LargeAnswerServer& operator=(const LargeAnswerServer&) = delete;

  int port() const { return port_; }

 private:
  void Serve();

  std::unique_ptr<struct soap> soap_;
  unsigned long long answer_bytes_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::unique_ptr<kxtest::Thread> thread_;
};

// `answer`, an HTTP answer as a service sent it (header and body), made
// `total_bytes` long, HTTP header included, by one element in the SOAP Header
// that a client skips (no mustUnderstand): the same answer text in a longer
// message. Empty when the answer has no envelope or is already longer.
std::string PaddedAnswer(const std::string& answer, size_t total_bytes);

// A service on 127.0.0.1 that reads each request whole and answers it with
// the same bytes, `response` (an HTTP answer with its Content-Length), then
// closes the connection. It serves on a thread of its own until destroyed.
class FixedAnswerServer {
 public:
  explicit FixedAnswerServer(std::string response);
  ~FixedAnswerServer();
  FixedAnswerServer(const FixedAnswerServer&) = delete;
  FixedAnswerServer& operator=(const FixedAnswerServer&) = delete;

  int port() const { return port_; }

 private:
  void Serve();

  std::unique_ptr<struct soap> soap_;
  std::string response_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::unique_ptr<kxtest::Thread> thread_;
};

}  // namespace kxbench
