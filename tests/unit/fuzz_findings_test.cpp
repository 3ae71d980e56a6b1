// Inputs that the fuzz targets found faults with, kept as regular cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hsm/hsm_exchange.h"
#include "soapH.h"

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

// The service's answer served from memory in place of a connection.
struct Served {
  std::string bytes;
  size_t position = 0;
};
Served g_served;

SOAP_SOCKET ServedOpen(struct soap*, const char*, const char*, int) {
  g_served.position = 0;
  return 0x7FFF0001;
}
int ServedSend(struct soap*, const char*, size_t) { return SOAP_OK; }
size_t ServedReceive(struct soap*, char* buffer, size_t length) {
  const size_t n = std::min(length, g_served.bytes.size() - g_served.position);
  std::memcpy(buffer, g_served.bytes.data() + g_served.position, n);
  g_served.position += n;
  return n;
}
int ServedClose(struct soap* context) {
  context->socket = SOAP_INVALID_SOCKET;
  return SOAP_OK;
}
int ServedCloseSocket(struct soap*, SOAP_SOCKET) { return SOAP_OK; }
void ServeFromMemory(struct soap* context, void*) {
  context->fopen = ServedOpen;
  context->fsend = ServedSend;
  context->frecv = ServedReceive;
  context->fclose = ServedClose;
  context->fclosesocket = ServedCloseSocket;
}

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
  const char* const lengths[] = {"4111111117", "2000000", "18446744073709551615"};
  for (const char* length : lengths) {
    g_served.bytes = std::string("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: ") +
                     length + "\r\nConnection: close\r\n\r\n<html>not here</html>";
    kx::HsmServiceOptions options;
    options.customize = ServeFromMemory;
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
    EXPECT_LT(g_largest, 1024u * 1024u) << length;
#endif
    EXPECT_EQ(code, 404) << length;
    EXPECT_EQ(std::string(message.data()), kx::ExchangeFailureMessage(404)) << length;
  }
}

}  // namespace
