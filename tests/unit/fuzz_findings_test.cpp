// Inputs that the fuzz targets found faults with, kept as regular cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hsm/hsm_exchange.h"
#include "soapH.h"
#include "tests/support/memory_transport.h"

#if defined(__SANITIZE_ADDRESS__)
#define KX_HAS_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KX_HAS_ALLOCATION_HOOKS 1
#endif
#endif
#ifdef KX_HAS_ALLOCATION_HOOKS
// The sanitizer's run time has it; not every compiler ships its header.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t), void (*free_hook)(const volatile void*));
#endif

namespace {

#ifdef KX_HAS_ALLOCATION_HOOKS
bool g_watching = false;
size_t g_largest = 0;
void OnMalloc(const volatile void*, size_t size) {
  if (g_watching && size > g_largest) g_largest = size;
}
void OnFree(const volatile void*) {}
#endif

// An answer with an error status and a Content-Length of gigabytes: the
// runtime allocated a block of that size for the body before reading it.
// The length is now ignored; the code is the status all the same.
TEST(FuzzFindings, ErrorStatusWithHugeContentLengthAllocatesLittle) {
  // The header's name as the runtime recognises it: each '-' of
  // "Content-Length" stands for any character (a fuzz finding:
  // "ContentgLength").
  const struct {
    const char* header;
    const char* length;
  } cases[] = {{"Content-Length", "4111111117"},
               {"Content-Length", "2000000"},
               {"Content-Length", "18446744073709551615"},
               {"ContentgLength", "4111111117"},
               {"content_length", "4111111117"}};
  for (const auto& c : cases) {
    const char* const length = c.length;
    const std::string answer =
        std::string("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n") + c.header + ": " +
        length + "\r\nConnection: close\r\n\r\n<html>not here</html>";
    kxtest::MemoryTransport served;
    served.data = answer.data();
    served.size = answer.size();
    kx::HsmServiceOptions options;
    options.customize = kxtest::ServeFromMemory;
    options.customize_data = &served;
    std::vector<char> message(kx::kHsmMessageSize, '\x7F');
#ifdef KX_HAS_ALLOCATION_HOOKS
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    ASSERT_TRUE(installed);
    g_largest = 0;
    g_watching = true;
#endif
    testing::internal::CaptureStderr();
    const int code = kx::HsmServiceExchange({}, "http://127.0.0.1:9006/WebServiceTz/services/callBusiness",
                                            options, message.data());
    testing::internal::GetCapturedStderr();
#ifdef KX_HAS_ALLOCATION_HOOKS
    g_watching = false;
    EXPECT_LT(g_largest, 1024u * 1024u) << c.header << " " << length;
#endif
    EXPECT_EQ(code, 404) << c.header << " " << length;
    EXPECT_EQ(std::string(message.data()), kx::ExchangeFailureMessage(404)) << length;
  }
}

}  // namespace
