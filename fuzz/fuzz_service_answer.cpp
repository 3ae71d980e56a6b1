// The bytes of an HTTP answer (status line, headers, body) as the service
// exchange receives them. The real exchange runs over the SOAP runtime with
// its transport replaced: "connecting" opens nothing, what is sent is
// dropped, and each attempt receives the same input bytes, then the end of
// the stream. Checked: nothing is written past the 1024-byte message buffer,
// the message is NUL-terminated within it, a failure's message is the
// failure text of its code, and at most two attempts are made.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "hsm/hsm_exchange.h"
#include "soapH.h"
#include "tests/support/memory_transport.h"

namespace {

constexpr char kEndpoint[] = "http://127.0.0.1:9006/WebServiceTz/services/callBusiness";
constexpr size_t kGuardBytes = 64;
constexpr char kGuard = '\xA5';

kxtest::MemoryTransport g_transport;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_transport = kxtest::MemoryTransport{};
  g_transport.data = reinterpret_cast<const char*>(data);
  g_transport.size = size;
  // The runtime asks for its whole buffer at each receive; pieces of a size
  // that follows the input's length also split the answer at other places
  // (headers, chunk sizes, multi-byte characters across two receives).
  g_transport.piece = 1 + size % 701;
  if (size % 3 == 0) g_transport.piece = size + 1;  // all at once

  kx::HsmRequest request;
  request.qhdm = "440300";
  request.in_divisor = "0123456789ABCDEF";
  kx::HsmServiceOptions options;
  options.customize = kxtest::ServeFromMemory;
  options.customize_data = &g_transport;

  std::vector<char> message(kx::kHsmMessageSize + kGuardBytes, kGuard);
  const int code = kx::HsmServiceExchange(request, kEndpoint, options, message.data());

  for (size_t i = kx::kHsmMessageSize; i < message.size(); ++i) FUZZ_CHECK(message[i] == kGuard);
  const void* nul = std::memchr(message.data(), '\0', kx::kHsmMessageSize);
  FUZZ_CHECK(nul != nullptr);
  const std::string text(message.data(), static_cast<const char*>(nul) - message.data());

  FUZZ_CHECK(g_transport.opens >= 1 && g_transport.opens <= 2);
  if (code == 0) {
    FUZZ_CHECK(text.size() <= static_cast<size_t>(kx::kHsmMessageSize - 1));
  } else {
    // A failure leaves only its failure text; a first failure is retried.
    FUZZ_CHECK(text == kx::ExchangeFailureMessage(code));
    FUZZ_CHECK(code == kx::kHsmAnswerTooLong || g_transport.opens == 2);
  }
  return 0;
}
