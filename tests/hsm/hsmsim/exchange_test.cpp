// Real exchanges of the library's client code with hsmsim, started by the
// hsmsim_service fixture: default settings on both sides must agree, the
// results must be those of the values sent (GBK text and markup characters
// included), and requests of another form or other operations are refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "hsm/hsm_exchange.h"
#include "hsm/service_namespaces.h"
#include "platform/platform.h"
#include "soapH.h"
#include "text/ansi_wide.h"
#include "simulators/service/hsm_derivation.h"

namespace {

// The port hsmsim wrote into its state folder, given relative to this
// program's folder; 0 when it cannot be read.
int ServicePort() {
  // A static object lives in the image of this program rather than on the stack, so its address
  // can tell ModulePathOf which module is meant.
  static int anchor = 0;
  std::string path = kx::os::ModulePathOf(&anchor);
  // Keeps the separator: "/b/t/prog" becomes "/b/t/". Without any separator rfind gives npos, npos
  // + 1 wraps to 0, and the whole path is erased, leaving the rest relative to the working
  // directory.
  path.erase(path.rfind(kx::os::kPathSeparator) + 1);
  path += KX_HSMSIM_STATE_REL "/port";
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return 0;
  int port = 0;
  // An empty file yields EOF and text that is no number yields 0; both end as port 0, which SetUp
  // reports.
  if (std::fscanf(f, "%d", &port) != 1) port = 0;
  std::fclose(f);
  return port;
}

std::string Endpoint() {
  return "http://127.0.0.1:" + std::to_string(ServicePort()) + "/WebServiceTz/services/callBusiness";
}

// The text of <tag>...</tag> in the answer; false when the element is absent.
bool Element(const std::string& text, const std::string& tag, std::string& value) {
  // Finds the first opening tag written exactly so, without attributes, then the first closing tag
  // after it. In "<A>1</A>" start is 0, stop is 4 and the value is substr(3, 1), "1". An empty
  // element returns true with an empty value. On false, value keeps its earlier contents, so
  // callers must test the result first. Entities are not decoded.
  const std::string open = "<" + tag + ">";
  const size_t start = text.find(open);
  if (start == std::string::npos) return false;
  const size_t stop = text.find("</" + tag + ">", start);
  if (stop == std::string::npos) return false;
  value = text.substr(start + open.size(), stop - start - open.size());
  return true;
}


class HsmsimExchange : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test calls a URL with port 0.
  void SetUp() override { ASSERT_NE(ServicePort(), 0) << "no port file of the hsmsim fixture"; }
};

// Request values are ANSI (GBK) text, as the library sends them.
TEST_F(HsmsimExchange, AnswersWithTheResultsOfTheValuesSent) {
  struct Case {
    const char* name;
    kx::HsmRequest request;
  };
  // The values are positional. The last two cases leave the fifth or the seventh empty, and the
  // loop then expects RESULT1 or RESULT2 to be absent, not empty.
  const Case cases[] = {
      {"plain", {"440100", "3B6D000000815425", "03", "A1B2C3", "1234567890ABCDEF", "0000000000000001",
                 "FEDCBA0987654321", "0000000000000002"}},
      {"markup characters",
       {"44&01", "<ATR>", "0&3", "x]]>y", "a&b<c>", "<SJS2>x&lt;", "<![CDATA[z", "&amp;"}},
      // 张三, 广州: reach the service as UTF-8, derived from those bytes.
      {"GBK text",
       {"\xB9\xE3\xD6\xDD", "3B6D", "03", "A1", "\xD5\xC5\xC8\xFD", "\xB9\xE3\xD6\xDD 440100", "11",
        "\xD5\xC5\xC8\xFD"}},
      {"no first divisor", {"440100", "3B6D", "03", "A1", "", "0000000000000001", "FEDCBA", "22"}},
      {"no second divisor", {"440100", "3B6D", "03", "A1", "123456", "0000000000000001", "", "22"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char message[kx::kHsmMessageSize];
    const int rc = kx::HsmServiceExchange(c.request, Endpoint(), kx::HsmServiceOptions(), message);
    ASSERT_EQ(rc, 0) << message;
    const std::string answer = message;
    std::string value;
    ASSERT_TRUE(Element(answer, "RETCODE", value)) << answer;
    EXPECT_EQ(value, "1") << answer;

    const bool has_result1 = Element(answer, "RESULT1", value);
    ASSERT_EQ(has_result1, !c.request.in_divisor.empty()) << answer;
    if (has_result1) {
      // The expected value is computed in this process by the simulator's own function, so a match
      // shows that the values arrived intact, not that the derivation itself is right. The GBK
      // text is converted first because the service derives from UTF-8 bytes.
      EXPECT_EQ(value, kx::sim::DeriveHsmResult(kx::GbkToUtf8(c.request.in_divisor),
                                                kx::GbkToUtf8(c.request.in_identify_info)));
    }
    const bool has_result2 = Element(answer, "RESULT2", value);
    ASSERT_EQ(has_result2, !c.request.out_divisor.empty()) << answer;
    if (has_result2) {
      EXPECT_EQ(value, kx::sim::DeriveHsmResult(kx::GbkToUtf8(c.request.out_divisor),
                                                kx::GbkToUtf8(c.request.out_identify_info)));
    }
  }
}

// A context of its own for calls the library does not make, with the
// library's namespace table and default URIs.
class RawCall {
 public:
  // soap_init resets the context, so the namespace table and the timeouts must be set after it.
  RawCall() {
    soap_init(&soap_);
    soap_set_namespaces(&soap_, namespaces_.table);
    // Positive values are seconds. At gSOAP's default of 0 there is no limit, and a service that
    // never answers would hang the test.
    soap_.connect_timeout = 5;
    soap_.recv_timeout = 10;
    soap_.send_timeout = 10;
  }
  // The order matters: managed C++ objects go first, then the remaining deserialized data, then
  // the context itself. Answers read through this context die here too.
  ~RawCall() {
    soap_destroy(&soap_);
    soap_end(&soap_);
    soap_done(&soap_);
  }
  // A copy would share the context's memory and socket, and both destructors would release them.
  RawCall(const RawCall&) = delete;
  RawCall& operator=(const RawCall&) = delete;
  struct soap* soap() { return &soap_; }

 private:
  // Declared before soap_ so that it is built first and destroyed last: the context refers to this
  // table while it lives.
  const kx::ServiceNamespaces namespaces_ =
      kx::MakeServiceNamespaces(kx::kDefaultTargetNamespace, kx::kDefaultFaultNamespace);
  struct soap soap_;
};

// Each wide unit beyond ASCII becomes one '?', and null gives an empty string. That is enough
// here, as the tags and reasons compared are ASCII.
std::string Narrow(const wchar_t* wide) {
  std::string text;
  for (; wide != nullptr && *wide != L'\0'; ++wide) text += *wide < 0x80 ? static_cast<char>(*wide) : '?';
  return text;
}

// A refusal is still a successful SOAP call: the call returns SOAP_OK, and the refusal shows only
// in RETCODE and RETTEXT.
TEST_F(HsmsimExchange, RefusesRequestTextsOfAnotherForm) {
  struct Case {
    const wchar_t* in0;  // null: no in0 element
    const char* reason;
  };
  const Case cases[] = {
      {nullptr, "request text missing"},
      {L"", "ROOT missing"},
      {L"<![CDATA[<AAB301>1</AAB301><MSGNO>9013</MSGNO>]]>", "ROOT missing"},
      {L"<ROOT><AAB301>1</AAB301><AAZ507>2</AAZ507><AFLAG>3</AFLAG><AAZ501>4</AAZ501><SJS1>5</SJS1>"
       L"<SJS2>6</SJS2><SJS3>7</SJS3><SJS4>8</SJS4></ROOT>",
       "MSGNO missing"},
      {L"<ROOT><AAB301>1</AAB301><AAZ507>2</AAZ507><AFLAG>3</AFLAG><AAZ501>4</AAZ501><SJS1>5</SJS1>"
       L"<SJS2>6</SJS2><SJS3>7</SJS3><MSGNO>9013</MSGNO></ROOT>",
       "SJS4 missing"},
      {L"<ROOT><AAB301>1</AAB301><AAZ507>2</AAZ507><AFLAG>3</AFLAG><AAZ501>4</AAZ501><SJS1>5</SJS1>"
       L"<SJS2>6</SJS2><SJS3>7</SJS3><SJS4>8</SJS4><MSGNO>9014</MSGNO></ROOT>",
       "not a 9013 request"},
  };
  const std::string endpoint = Endpoint();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    RawCall call;
    _ns1__callBusiness_USCOREfzyw request;
    // The generated field is not const, but the call only serializes the text, so the literal is
    // never written to.
    request.in0 = const_cast<wchar_t*>(c.in0);
    _ns1__callBusiness_USCOREfzywResponse response;
    ASSERT_EQ(soap_call___ns1__callBusiness_USCOREfzyw(call.soap(), endpoint.c_str(), "", &request, response),
              SOAP_OK);
    // response.out belongs to the context's memory, so it is copied while call is still in scope.
    const std::string answer = Narrow(response.out);
    std::string value;
    ASSERT_TRUE(Element(answer, "RETCODE", value)) << answer;
    // Any code but "1" will do; the exact reason is what tells the cases apart.
    EXPECT_NE(value, "1") << answer;
    ASSERT_TRUE(Element(answer, "RETTEXT", value)) << answer;
    EXPECT_EQ(value, c.reason);
    EXPECT_FALSE(Element(answer, "RESULT1", value)) << answer;
  }
}

// Unlike a refused text, an operation not offered fails at the SOAP level, so the call itself
// returns the fault code and there is no answer to parse.
TEST_F(HsmsimExchange, OtherOperationsAnswerWithAFault) {
  const std::string endpoint = Endpoint();
  wchar_t text[] = L"<ROOT><MSGNO>9013</MSGNO></ROOT>";
  {
    // Each operation gets its own context, so the fault read below cannot be left over from the
    // other call.
    RawCall call;
    _ns1__callBusinessReturn request;
    request.in0 = text;
    _ns1__callBusinessReturnResponse response;
    EXPECT_EQ(soap_call___ns1__callBusinessReturn(call.soap(), endpoint.c_str(), "", &request, response),
              SOAP_SVR_FAULT);
    // The string is held by the context and must be read before call goes out of scope.
    const char* reason = soap_fault_string(call.soap());
    EXPECT_STREQ(reason != nullptr ? reason : "", "operation not offered");
  }
  {
    RawCall call;
    _ns1__callBusiness_USCOREtrans request;
    request.in0 = text;
    request.in1 = text;
    _ns1__callBusiness_USCOREtransResponse response;
    EXPECT_EQ(soap_call___ns1__callBusiness_USCOREtrans(call.soap(), endpoint.c_str(), "", &request, response),
              SOAP_SVR_FAULT);
    const char* reason = soap_fault_string(call.soap());
    EXPECT_STREQ(reason != nullptr ? reason : "", "operation not offered");
  }
}

}  // namespace
