// Inputs that the fuzz targets found faults with, kept as regular cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hsm/hsm_exchange.h"
#include "soapH.h"
#include "text/json_text.h"
#include "text/uncommon_characters.h"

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

std::string NameText(const std::string& name) {
  Json::Value doc(Json::objectValue);
  doc["Name"] = name;
  std::string text;
  kx::AppendCompactJson(doc, &text);
  return text;
}

// A listed character's bytes can stand across two characters: the second
// byte of one and the escape the writer puts after it. Such bytes are no
// occurrence; taking them for one ate the escape, leaving a bare backslash
// that escaped the closing quote, or dropping a quote or an escape letter.
TEST(FuzzFindings, CorrectionMatchesOnlyWholeCharacters) {
  struct Case {
    const char* what;
    std::string name;
    std::string list;
    std::string corrected_name_text;  // what stands between the quotes
  };
  const Case cases[] = {
      // 晻 (95 95) and a backslash: "95 5C" of 昞 stands across them.
      {"second byte before an escaped backslash", "\x95\x95\\", "\x95\x5C", "\x95\x95\\\\"},
      {"second byte before an escaped quote", "\x95\x95\"", "\x95\x5C", "\x95\x95\\\""},
      // 倎 (82 81) and a line feed, 乗 (81 5C) listed.
      {"second byte before a control escape", "\x82\x81\n", "\x81\x5C", "\x82\x81\\n"},
      // A run of bytes that can be either byte: 亖 (81 81), then 乗 itself.
      {"listed character behind a pair of lead-range bytes", "\x81\x81\x81\x5C", "\x81\x5C",
       "\x81\x81\x81\x5C"},
      // Two of 亖, then two backslashes: "81 5C" stands across at the fourth byte.
      {"second byte at the end of a longer run", "\x81\x81\x81\x81\\\\", "\x81\x5C",
       "\x81\x81\x81\x81\\\\\\\\"},
      // 倎 (82 81) and 乗: the listed character starts on the third byte.
      {"listed character behind a pair ending in its first byte", "\x82\x81\x81\x5C\\",
       "\x81\x5C", "\x82\x81\x81\x5C\\\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kx::ApplyCorrectionList(NameText(c.name), c.list, "|"),
              "{\"Name\":\"" + c.corrected_name_text + "\"}")
        << c.what;
  }
}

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
