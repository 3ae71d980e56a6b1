// The floor of the service exchange: the request bytes that the library
// sends, captured once, then sent by a minimal client as one HTTP POST over a
// fresh TCP connection, and the answer read. Sockets are the gSOAP runtime's
// own (its connect, send, receive and close functions), the same layer the
// library uses, so that the program is the same for Windows and Linux.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hsm/hsm_request.h"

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

}  // namespace kxbench
