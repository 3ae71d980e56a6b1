// The one exchange with the encryption-machine service: a SOAP 1.1 call of
// callBusiness_fzyw over HTTP, at most two attempts.
#pragma once

#include <string>

#include "diag/diagnostics.h"
#include "hsm/exchange_message.h"
#include "hsm/hsm_request.h"
#include "hsm/service_defaults.h"

struct soap;

namespace kx {

// Default of the setting "Timeout"; those of the namespaces are in
// hsm/service_namespaces.h.
constexpr int kDefaultTimeoutSeconds = 30;

struct HsmServiceOptions {
  std::string target_namespace = kDefaultTargetNamespace;  // "ns1"
  std::string fault_namespace = kDefaultFaultNamespace;    // "ns2"
  int timeout_seconds = kDefaultTimeoutSeconds;  // each wait after connecting

  // Where the descriptions of failed attempts go: the call's diagnostics;
  // standard error alone when null.
  const Diagnostics* diagnostics = nullptr;

  // Called once the context is set up, before the first attempt: tests and
  // fuzzing replace the transport here (the runtime's fopen, fsend, frecv
  // hooks). The library itself sets none. The context's `user` is the
  // exchange's own: the hooks put in place find `customize_data` through
  // HsmCustomizeData.
  void (*customize)(struct soap* context, void* data) = nullptr;
  void* customize_data = nullptr;
};

// Sends the request text to the endpoint. Returns 0 with the answer text
// (ANSI, NUL-terminated) at the start of `message`, or the code of the last
// failed attempt with the failure message there. Never writes more than
// kHsmMessageSize bytes. Each failed attempt is described on standard error
// (and in the log of the diagnostics).
int HsmServiceExchange(const HsmRequest& request, const std::string& endpoint,
                       const HsmServiceOptions& options, char* message);

// The customize_data of the options of the exchange that `context` is the
// context of, for the hooks that customize put in place.
void* HsmCustomizeData(struct soap* context);

}  // namespace kx
