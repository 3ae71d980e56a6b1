// What the exchange's hooks keep beside one call's context. The call makes
// the record before the context and points the context's `user` at it once,
// when it makes the context; every hook finds it there (TransportOf).
#pragma once

#include <cstddef>
#include <string>

#include "hsm/service_endpoint.h"
#include "stdsoap2.h"

namespace kx {

// The URI of the namespace that a response element in a namespace other than
// the configured one came in, kept for one diagnostic line (longer URIs are
// cut at that many bytes).
constexpr size_t kNamespaceNoteSize = 256;

// What one attempt's transport did, for the log: one line when it failed.
constexpr size_t kTransportNoteSize = 512;

struct ExchangeTransport {
  // Set before the first attempt.
  int (*parse_header)(struct soap*, const char*, const char*) = nullptr;  // the runtime's own
  int (*parse_http)(struct soap*) = nullptr;                             // the runtime's own
  const char* target_namespace = nullptr;
  int timeout_seconds = 0;  // "Timeout": the bound of an attempt's transfer
  char endpoint_host[kMaxHostLength + 1] = {};
  int endpoint_port = 0;
  void* customize_data = nullptr;  // for the hooks a test puts in place of these
  char answer_namespace[kNamespaceNoteSize] = {};  // empty: in no namespace

  // Per attempt, reset before it starts (BeginAttempt).
  bool other_namespace = false;  // the attempt's response element was elsewhere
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

  std::string filtered;  // the last piece of output with U+007F as a reference
};

inline ExchangeTransport& TransportOf(struct soap* context) {
  return *static_cast<ExchangeTransport*>(context->user);
}

inline void BeginAttempt(ExchangeTransport& transport) {
  transport.other_namespace = false;
  transport.received = 0;
  transport.cut = false;
  transport.http_seen = false;
  transport.has_length = false;
  transport.http_invalid = nullptr;
  transport.wait_first = false;
  transport.deadline = 0;
  transport.transport_failed = false;
  transport.transport_note[0] = '\0';
}

}  // namespace kx
