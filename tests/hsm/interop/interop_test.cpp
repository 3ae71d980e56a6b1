// The service client against node-soap, a SOAP stack that shares no code with
// gSOAP. The server answers with the hex of the UTF-8 bytes it received and
// the text itself, so an exact answer shows that the request text arrived
// character for character and that the answer came back the same way.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "hsm/hsm_exchange.h"
#include "hsm/hsm_request.h"
#include "platform/platform.h"
#include "stdsoap2.h"

namespace {

namespace fs = std::filesystem;

const char kHanGbk[] = "\xBF\xA8";       // 卡
const char kHanUtf8[] = "\xE5\x8D\xA1";  // 卡
const char kSuccessGbk[] = "\xB3\xC9\xB9\xA6";  // 成功

// The endpoint of the server that the fixture started; empty when it wrote
// no port file.
std::string Endpoint() {
  const fs::path bin =
      fs::path(kx::os::ModulePathOf(reinterpret_cast<const void*>(&Endpoint))).parent_path();
  std::ifstream in(bin / KX_INTEROP_PORT_FILE_REL);
  int port = 0;
  if (!(in >> port) || port <= 0) return std::string();
  return "http://127.0.0.1:" + std::to_string(port) + "/WebServiceTz/services/callBusiness";
}

// The GBK text in UTF-8: 卡 is its only character beyond ASCII.
std::string Utf8Of(const std::string& gbk) {
  std::string utf8;
  for (size_t i = 0; i < gbk.size();) {
    if (gbk.compare(i, 2, kHanGbk) == 0) {
      utf8 += kHanUtf8;
      i += 2;
    } else {
      EXPECT_LT(static_cast<unsigned char>(gbk[i]), 0x80) << "unexpected byte at " << i;
      utf8 += gbk[i++];
    }
  }
  return utf8;
}

std::string Hex(const std::string& bytes) {
  std::string hex;
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02X", c);
    hex += two;
  }
  return hex;
}

struct TextCase {
  const char* name;
  kx::HsmRequest request;
};

const TextCase kTextCases[] = {
    {"card values",
     {"440300", "3B6D000080318065B0", "03", "440300D156000005", "0123456789ABCDEF",
      "FEDCBA9876543210", "00112233", "44556677"}},
    // Markup characters, entity-like text, CDATA markers inside a value, the
    // Chinese character, whitespace at a value's ends and an empty value.
    {"markup and a Chinese character",
     {"&", "<ROOT>", "]]><![CDATA[", std::string("A") + kHanGbk + "01", "&amp;&#x41;",
      "\"'>", " a\tb ", ""}},
};

TEST(HsmInterop, RequestTextArrivesAndAnswerReturnsUnchanged) {
  const std::string endpoint = Endpoint();
  ASSERT_FALSE(endpoint.empty()) << "no port from the SOAP server fixture";
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.name);
    const std::string sent = kx::BuildRequestText(c.request);
    const std::string expected = std::string("<ROOT><RETCODE>1</RETCODE><RETTEXT>") +
                                 kSuccessGbk + "</RETTEXT><RESULT1>" + Hex(Utf8Of(sent)) +
                                 "</RESULT1><RESULT2>" + sent + "</RESULT2></ROOT>";
    ASSERT_LT(expected.size(), static_cast<size_t>(kx::kHsmMessageSize)) << "case too long";

    char message[kx::kHsmMessageSize];
    std::memset(message, 'x', sizeof message);
    const int code = kx::HsmServiceExchange(c.request, endpoint, kx::HsmServiceOptions(), message);
    EXPECT_EQ(code, 0) << message;
    EXPECT_EQ(std::string(message), expected);
  }
}

// node-soap names the envelope namespace "soap": its Server fault is a
// Server fault all the same.
TEST(HsmInterop, ServerFaultUnderTheServicesOwnPrefixIsAServerFault) {
  const std::string endpoint = Endpoint();
  ASSERT_FALSE(endpoint.empty()) << "no port from the SOAP server fixture";
  kx::HsmRequest request{"440300", "3B6D", "FAULT", "440300D156000005", "01", "02", "03", "04"};
  char message[kx::kHsmMessageSize];
  const int code = kx::HsmServiceExchange(request, endpoint, kx::HsmServiceOptions(), message);
  EXPECT_EQ(code, SOAP_SVR_FAULT);
  EXPECT_EQ(std::string(message), kx::ExchangeFailureMessage(SOAP_SVR_FAULT));
}

}  // namespace
