// The one exchange with the encryption-machine service: a SOAP 1.1 call of
// callBusiness_fzyw over HTTP, at most two attempts.
#pragma once

#include <string>

#include "diag/diagnostics.h"
#include "hsm/hsm_request.h"
#include "hsm/service_defaults.h"

struct soap;

namespace kx {

// Size of the caller's message buffer.
constexpr int kHsmMessageSize = 1024;

// The answer text does not fit the message buffer (no runtime code is 1024).
constexpr int kHsmAnswerTooLong = 1024;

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
  // hooks). The library itself sets none.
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

// "调用加密机服务失败，请检查本地网络，错误码：" and the code.
std::string ExchangeFailureMessage(int code);

}  // namespace kx
