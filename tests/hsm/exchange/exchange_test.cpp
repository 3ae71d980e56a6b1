// The service exchange against the scripted HTTP server (fault_server.py):
// the exact request on the wire, how answers are decoded, and the code, message
// and fault descriptions of each failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "hsm/hsm_exchange.h"
#include "tests/support/messages.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif
#include "hsm/hsm_request.h"
#include "platform/platform.h"

namespace {

using kx::HsmRequest;
using kx::HsmServiceOptions;

constexpr char kServicePath[] = "/WebServiceTz/services/callBusiness";

// "调用加密机服务失败，请检查本地网络，错误码：" in GBK.
const std::string& kFailurePrefix = kxtest::kExchangeFailed;

struct Ports {
  int main = 0;
  int closed = 0;
  int port80 = 0;
};

// The server's folder in the build tree, found from this program's own.
std::string ServerDir() {
  std::string dir = kx::os::ModulePathOf(reinterpret_cast<const void*>(&ServerDir));
  dir.erase(dir.find_last_of("/\\") + 1);
  return dir + KX_FAULT_SERVER_DIR_REL "/";
}

// The ports the server wrote to its port file.
const Ports& ServerPorts() {
  static const Ports ports = [] {
    std::ifstream file(ServerDir() + "fault_server.port");
    Ports p;
    std::string line;
    while (std::getline(file, line)) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string name = line.substr(0, eq);
      const int value = std::stoi(line.substr(eq + 1));
      if (name == "main") p.main = value;
      if (name == "closed") p.closed = value;
      if (name == "port80") p.port80 = value;
    }
    return p;
  }();
  return ports;
}

// Without the server every case would fail for the wrong reason: stop early.
class ServerEnvironment : public testing::Environment {
  void SetUp() override {
    ASSERT_NE(ServerPorts().main, 0) << "no port file from the fault server in " << ServerDir();
  }
};
testing::Environment* const kServerEnvironment =
    testing::AddGlobalTestEnvironment(new ServerEnvironment);

std::string Url(int port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::string CaseUrl(const std::string& name) { return Url(ServerPorts().main, "/case/" + name); }

// Lines that open with "Detail: ": soap_print_fault ends each description so.
int CountFaultDescriptions(const std::string& err) {
  int n = 0;
  for (size_t at = 0; at < err.size();) {
    if (err.compare(at, 8, "Detail: ") == 0) ++n;
    const size_t nl = err.find('\n', at);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return n;
}

struct Outcome {
  int code;
  std::string message;  // up to the NUL
  bool message_terminated;
  std::string err;
  int faults;
  std::string out;
};

Outcome Exchange(const std::string& endpoint, const HsmRequest& request = {},
                 const HsmServiceOptions& options = {}) {
  std::vector<char> message(kx::kHsmMessageSize + 16, '\x7F');
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Outcome o;
  o.code = kx::HsmServiceExchange(request, endpoint, options, message.data());
  o.err = testing::internal::GetCapturedStderr();
  o.out = testing::internal::GetCapturedStdout();
  o.faults = CountFaultDescriptions(o.err);
  const auto nul = std::find(message.begin(), message.begin() + kx::kHsmMessageSize, '\0');
  o.message_terminated = nul != message.begin() + kx::kHsmMessageSize;
  o.message.assign(message.begin(), nul);
  // Nothing is written past the buffer's 1024 bytes.
  for (size_t i = kx::kHsmMessageSize; i < message.size(); ++i) EXPECT_EQ(message[i], '\x7F');
  return o;
}

// The bytes of a request the server recorded under the name it answered.
std::string RecordedRequest(const std::string& name) {
  std::ifstream file(ServerDir() + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::string XmlEscaped(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == '&') r += "&amp;";
    else if (c == '<') r += "&lt;";
    else if (c == '>') r += "&gt;";
    else if (c == '\x7F') r += "&#x7F;";  // like U+0080 to U+009F
    else r += c;
  }
  return r;
}

// The whole HTTP request the client must send, for the request text as it is
// in UTF-8.
std::string ExpectedRequest(const std::string& host, const std::string& utf8_text) {
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<SOAP-ENV:Envelope"
      " xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
      " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
      " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
      " xmlns:ns2=\"http://sql.java\""
      " xmlns:ns1=\"http://hsm.kxcard/callBusiness\">"
      "<SOAP-ENV:Body><ns1:callBusiness_fzyw><ns1:in0>" +
      XmlEscaped(utf8_text) +
      "</ns1:in0></ns1:callBusiness_fzyw></SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
  return std::string("POST ") + kServicePath + " HTTP/1.1\r\n" +
         "Host: " + host + "\r\n"
         "User-Agent: gSOAP/2.8\r\n"
         "Content-Type: text/xml; charset=utf-8\r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\n"
         "Connection: close\r\n"
         "SOAPAction: \"\"\r\n"
         "\r\n" + body;
}

// ---- The request on the wire ------------------------------------------------

// The request text of a first step whose values are all empty.
const std::string kAllEmptyRequest =
    "<![CDATA[<ROOT><AAB301></AAB301><AAZ507></AAZ507><AFLAG></AFLAG><AAZ501></AAZ501>"
    "<SJS1></SJS1><SJS2></SJS2><SJS3></SJS3><SJS4></SJS4><MSGNO>9013</MSGNO></ROOT>]]>";

TEST(RequestText, AllEmptyIsTheTaggedFrameOnly) {
  const std::string text = kx::BuildRequestText(HsmRequest{});
  EXPECT_EQ(text, kAllEmptyRequest);
  EXPECT_EQ(text.size(), 162u);
}

struct WireCase {
  const char* label;
  HsmRequest request;
  std::string utf8_text;  // the request text as it must travel
};

class WireTest : public testing::TestWithParam<WireCase> {};

TEST_P(WireTest, RequestBytesAreExact) {
  const WireCase& c = GetParam();
  const int port = ServerPorts().main;
  const Outcome o = Exchange(Url(port, kServicePath), c.request);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.faults, 0);
  EXPECT_EQ(RecordedRequest(o.message), ExpectedRequest("127.0.0.1:" + std::to_string(port), c.utf8_text));
}

INSTANTIATE_TEST_SUITE_P(
    Exchange, WireTest,
    testing::Values(
        WireCase{"all_empty", {}, kAllEmptyRequest},
        // GBK in the values (张三, 中), UTF-8 on the wire.
        WireCase{"markup_and_chinese",
                 {"\xD5\xC5\xC8\xFD", "A&B", "<1>", "\xD6\xD0", "x", "", "&amp;", "]]>"},
                 "<![CDATA[<ROOT><AAB301>\xE5\xBC\xA0\xE4\xB8\x89</AAB301><AAZ507>A&B</AAZ507>"
                 "<AFLAG><1></AFLAG><AAZ501>\xE4\xB8\xAD</AAZ501><SJS1>x</SJS1><SJS2></SJS2>"
                 "<SJS3>&amp;</SJS3><SJS4>]]></SJS4><MSGNO>9013</MSGNO></ROOT>]]>"},
        // U+007F goes as a character reference (Content-Length counts it so).
        WireCase{"delete_character",
                 {"a\x7F" "b", "", "", "", "", "", "", "\x7F"},
                 "<![CDATA[<ROOT><AAB301>a\x7F" "b</AAB301><AAZ507></AAZ507><AFLAG></AFLAG>"
                 "<AAZ501></AAZ501><SJS1></SJS1><SJS2></SJS2><SJS3></SJS3><SJS4>\x7F</SJS4>"
                 "<MSGNO>9013</MSGNO></ROOT>]]>"}),
    [](const testing::TestParamInfo<WireCase>& i) { return std::string(i.param.label); });

// Port 80 is the HTTP default: the Host header leaves it out, whether the
// endpoint names it or not.
TEST(Wire, HostHeaderOmitsPort80) {
  if (ServerPorts().port80 != 80) GTEST_SKIP() << "the fault server could not bind port 80";
  for (const std::string& endpoint :
       {std::string("http://127.0.0.1:80") + kServicePath, std::string("http://127.0.0.1") + kServicePath}) {
    const Outcome o = Exchange(endpoint);
    ASSERT_EQ(o.code, 0) << endpoint << "\n" << o.err;
    const std::string raw = RecordedRequest(o.message);
    EXPECT_NE(raw.find("\r\nHost: 127.0.0.1\r\n"), std::string::npos) << endpoint << "\n" << raw;
  }
}

// ---- Answers ----------------------------------------------------------------

struct AnswerCase {
  const char* name;  // the server's case
  int code;
  std::string text;  // the message buffer's text
};

class AnswerTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, Decoded) {
  const AnswerCase& c = GetParam();
  const Outcome o = Exchange(CaseUrl(c.name));
  EXPECT_EQ(o.code, c.code) << o.err;
  EXPECT_TRUE(o.message_terminated);
  EXPECT_EQ(o.message, c.text);
  // The runtime failed in neither case of a decoded answer (too long included).
  EXPECT_EQ(o.faults, c.code == 0 || c.code == kx::kHsmAnswerTooLong ? 0 : 2) << o.err;
}

const std::string kRootText = "<ROOT><A>1&2</A></ROOT>";

INSTANTIATE_TEST_SUITE_P(
    Exchange, AnswerTest,
    testing::Values(
        // Markup as entities, in CDATA and as elements: one text.
        AnswerCase{"escaped", 0, kRootText}, AnswerCase{"cdata", 0, kRootText},
        AnswerCase{"markup", 0, kRootText},
        AnswerCase{"prefix", 0, "by t"},
        // Outside the target namespace the response element is not recognised:
        // not a Fault either, so the code is the HTTP status.
        AnswerCase{"other_ns", 200, kFailurePrefix + "200"},
        AnswerCase{"soap12", 0, "twelve"},
        AnswerCase{"other_child", 0, "after"},
        AnswerCase{"two_out", 0, "first"},
        AnswerCase{"no_out", 0, ""}, AnswerCase{"nil_out", 0, ""},
        AnswerCase{"empty_body", 0, ""},
        // 加密机读卡OK: UTF-8 on the wire, GBK in the buffer.
        AnswerCase{"chinese", 0, "\xBC\xD3\xC3\xDC\xBB\xFA\xB6\xC1\xBF\xA8OK"},
        // A Thai letter: GBK has none, it becomes '?'.
        AnswerCase{"lacking", 0, "a?b"},
        // 511 x 中 and "A": 1534 bytes of UTF-8, 1023 of GBK.
        AnswerCase{"fits", 0, [] {
                     std::string s;
                     for (int i = 0; i < 511; ++i) s += "\xD6\xD0";
                     return s + "A";
                   }()},
        AnswerCase{"too_long", kx::kHsmAnswerTooLong, kFailurePrefix + "1024"},
        // Two Content-Length headers that agree leave no doubt.
        AnswerCase{"same_lengths", 0, "twice"}),
    [](const testing::TestParamInfo<AnswerCase>& i) { return std::string(i.param.name); });

// The target namespace is a setting: configured to the one the answer uses,
// the response element that the default rejects is read.
TEST(Answer, ConfiguredTargetNamespaceIsTheOneMatched) {
  HsmServiceOptions options;
  options.target_namespace = "urn:kxcard:other";
  const Outcome o = Exchange(CaseUrl("other_ns"), {}, options);
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.message, "elsewhere");
}

// The fault detail, a nested SQLException, is read without error: the code is
// that of the faultcode.
TEST(Answer, SqlExceptionDetailGivesTheFaultcodeCode) {
  const Outcome o = Exchange(CaseUrl("sql_fault"));
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.message, kFailurePrefix + "2");
  EXPECT_EQ(o.faults, 2) << o.err;
  EXPECT_NE(o.err.find("SOAP-ENV:Server"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("scripted fault"), std::string::npos) << o.err;
}

// ---- Failures -----------------------------------------------------------------

struct FailureCase {
  const char* label;
  std::string (*endpoint)();
  int code;
  // At most this long for both attempts; 0: only the hang guard.
  double bound_seconds = 0;
};

class FailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, CodeMessageAndTwoDescriptions) {
  const FailureCase& c = GetParam();
  const std::string endpoint = c.endpoint();
  const auto start = std::chrono::steady_clock::now();
  const Outcome o = Exchange(endpoint);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(o.code, c.code) << endpoint << "\n" << o.err;
  EXPECT_EQ(o.message, kFailurePrefix + std::to_string(c.code));
  EXPECT_EQ(o.faults, 2) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_LT(seconds, 15) << "hang guard";
  if (c.bound_seconds > 0) {
    EXPECT_LT(seconds, c.bound_seconds) << o.err;
    EXPECT_EQ(o.err.find("\"Timeout\""), std::string::npos) << o.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Exchange, FailureTest,
    testing::Values(
        // A refused connect ends its attempt at once, not at the connect
        // timeout (Windows reports the failure apart from writability).
        FailureCase{"nothing_listening", [] { return Url(ServerPorts().closed, kServicePath); }, 28,
                    1.0},
        // No host: fails before any socket, and never falls back to the
        // process's standard input and output.
        FailureCase{"empty_host", [] { return std::string("http://:9006") + kServicePath; }, 28},
        FailureCase{"not_found_html", [] { return CaseUrl("not_found"); }, 404},
        FailureCase{"server_fault", [] { return CaseUrl("server_fault"); }, 2},
        FailureCase{"client_fault", [] { return CaseUrl("client_fault"); }, 1},
        FailureCase{"empty_200", [] { return CaseUrl("empty_200"); }, 200},
        // Built without zlib: a compressed answer is refused with its status.
        FailureCase{"gzip", [] { return CaseUrl("gzip"); }, 200},
        FailureCase{"closed_without_answer", [] { return CaseUrl("closed"); }, -1},
        // An error status keeps its code, however long the page after it.
        FailureCase{"long_error_page", [] { return CaseUrl("long_error"); }, 404},
        // HTTP the exchange cannot trust is an HTTP error (29): where the
        // body ends is a guess, the status wraps in 16 bits (65736 read as
        // 200), or there is no status line at all.
        FailureCase{"two_lengths", [] { return CaseUrl("two_lengths"); }, 29},
        FailureCase{"status_65736", [] { return CaseUrl("status_65736"); }, 29},
        FailureCase{"status_600", [] { return CaseUrl("status_600"); }, 29},
        FailureCase{"status_99", [] { return CaseUrl("status_99"); }, 29},
        FailureCase{"no_status_line", [] { return CaseUrl("no_status_line"); }, 29},
        FailureCase{"not_http", [] { return CaseUrl("not_http"); }, 29}),
    [](const testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.label); });

// ---- Fault codes ---------------------------------------------------------------

// Services choose their own prefixes for the envelope (JAX-WS "S", node-soap
// "soap", SOAP 1.2 stacks "env", a default namespace, gSOAP "SOAP-ENV"): the
// code follows the namespace of the faultcode and its name only.
struct FaultCase {
  const char* name;  // the server's case
  int code;
};

class FaultCodeTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultCodeTest, CodeFollowsTheNamespace) {
  const FaultCase& c = GetParam();
  const Outcome o = Exchange(CaseUrl(c.name));
  EXPECT_EQ(o.code, c.code) << o.err;
  EXPECT_EQ(o.message, kFailurePrefix + std::to_string(c.code));
  EXPECT_EQ(o.faults, 2) << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    Exchange, FaultCodeTest,
    testing::Values(
        FaultCase{"server_fault", 2}, FaultCase{"client_fault", 1},
        FaultCase{"fault_S_server", 2}, FaultCase{"fault_soap_client", 1},
        FaultCase{"fault_S_must", 8}, FaultCase{"fault_S_version", 39},
        FaultCase{"fault_S_other", 12},
        FaultCase{"fault_default_server", 2}, FaultCase{"fault_default_client", 1},
        FaultCase{"fault_S_with_soapenv", 2},
        // A prefix SOAP-ENV of another namespace neither helps nor hinders.
        FaultCase{"fault_S_beside_other_soapenv", 2},
        FaultCase{"fault_soapenv_not_envelope", 12},
        FaultCase{"fault_other_ns_server", 12},
        FaultCase{"fault_no_code", 12},
        FaultCase{"fault12_env_receiver", 2}, FaultCase{"fault12_env_sender", 1},
        FaultCase{"fault12_soapenv_receiver", 2},
        FaultCase{"fault12_env_must", 8}, FaultCase{"fault12_env_version", 39},
        FaultCase{"fault12_env_other", 12},
        // A Java stack trace of 200 KiB in the detail, in each framing.
        FaultCase{"big_fault", 2}, FaultCase{"big_fault_chunked", 2},
        FaultCase{"big_fault_unframed", 2}),
    [](const testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

// ---- Answers too long ----------------------------------------------------------

// However it is framed, an answer beyond what the message buffer could hold
// ends as one whose text is too long: one attempt, no description, and the
// exchange stops reading it early (64 KiB, far below these 200 KB; a single
// chunk of them too). A Fault has a larger bound (1 MiB) that a 2 MiB one
// passes.
TEST(TooLong, EveryFramingEndsWithTheTooLongCode) {
  for (const char* name :
       {"long_length", "long_chunked", "long_unframed", "long_one_chunk", "huge_fault"}) {
    SCOPED_TRACE(name);
    const Outcome o = Exchange(CaseUrl(name));
    EXPECT_EQ(o.code, kx::kHsmAnswerTooLong) << o.err;
    EXPECT_EQ(o.message, kFailurePrefix + "1024");
    EXPECT_EQ(o.faults, 0) << o.err;
  }
}

// ---- The namespace of the answer --------------------------------------------------

// A response element in another namespace than the configured one fails as
// before (the HTTP status), and one line on standard error names the
// namespace the answer used and the setting that must carry it.
TEST(Answer, OtherNamespaceIsNamedOnStandardError) {
  const Outcome o = Exchange(CaseUrl("other_ns"));
  EXPECT_EQ(o.code, 200);
  EXPECT_EQ(o.message, kFailurePrefix + "200");
  EXPECT_EQ(o.faults, 2) << o.err;
  const size_t line = o.err.find("\"urn:kxcard:other\"");
  ASSERT_NE(line, std::string::npos) << o.err;
  const size_t begin = o.err.rfind('\n', line) + 1;
  const std::string text = o.err.substr(begin, o.err.find('\n', line) - begin);
  EXPECT_NE(text.find("Namespace in [Server]"), std::string::npos) << text;
  EXPECT_NE(text.find("http://hsm.kxcard/callBusiness"), std::string::npos) << text;
  // Other failures and a matching namespace say nothing of it.
  for (const char* name : {"server_fault", "not_found", "no_out"}) {
    EXPECT_EQ(Exchange(CaseUrl(name)).err.find("Namespace in [Server]"), std::string::npos) << name;
  }
  HsmServiceOptions options;
  options.target_namespace = "urn:kxcard:other";
  EXPECT_EQ(Exchange(CaseUrl("other_ns"), {}, options).err.find("Namespace in [Server]"),
            std::string::npos);
}

// A service that never answers ends each attempt after the timeout.
TEST(Failure, SilentServiceEndsWithTheTimeout) {
  HsmServiceOptions options;
  options.timeout_seconds = 1;
  const auto start = std::chrono::steady_clock::now();
  const Outcome o = Exchange(CaseUrl("silent"), {}, options);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(o.code, -1) << o.err;
  EXPECT_EQ(o.message, kFailurePrefix + "-1");
  EXPECT_EQ(o.faults, 2) << o.err;
  EXPECT_LT(seconds.count(), 15) << "hang guard";
}

// "Timeout" also bounds the whole transfer of an attempt, counted by the
// runtime in whole seconds: an answer whose pieces each come well within the
// timeout still fails when it takes longer in all (five pieces 0.6 s apart,
// 2.4 s, beyond a timeout of 1 s even as whole seconds); with a timeout that
// covers it, the same answer is read.
TEST(Failure, TimeoutBoundsTheWholeTransfer) {
  HsmServiceOptions options;
  options.timeout_seconds = 1;
  const Outcome slow = Exchange(CaseUrl("drip/5/600"), {}, options);
  EXPECT_EQ(slow.code, -1) << slow.err;
  EXPECT_EQ(slow.message, kFailurePrefix + "-1");
  EXPECT_EQ(slow.faults, 2) << slow.err;
  options.timeout_seconds = 5;
  const Outcome covered = Exchange(CaseUrl("drip/5/600"), {}, options);
  EXPECT_EQ(covered.code, 0) << covered.err;
  EXPECT_EQ(covered.message, "dripped");
}

// A failed first attempt, a good second one: the answer only, one description.
TEST(Failure, SecondAttemptSucceeds) {
  std::random_device random;
  const std::string token =
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
      std::to_string(random());
  const Outcome o = Exchange(CaseUrl("flaky/" + token));
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.message, "second time");
  EXPECT_EQ(o.faults, 1) << o.err;
}

// "Timeout" is a deadline for the attempt's whole transfer: every wait takes
// at most the time left. A service that sends a piece every 0.9 s with
// Timeout=1 ends each attempt at about 1 s (the runtime's own waits, a full
// timeout each and the transfer counted in whole seconds, kept each attempt
// until the piece after 2 s).
TEST(Failure, TimeoutIsTheDeadlineOfEachAttempt) {
  HsmServiceOptions options;
  options.timeout_seconds = 1;
  const auto start = std::chrono::steady_clock::now();
  const Outcome o = Exchange(CaseUrl("drip/20/900"), {}, options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(o.code, -1) << o.err;
  EXPECT_EQ(o.faults, 2) << o.err;
  EXPECT_GT(seconds, 1.8) << "each attempt waits out its Timeout";
  // Without the deadline each attempt lasted until the piece after 2 s
  // (2 x 2.7 s); the bound leaves room for a loaded machine's slow accepts.
  EXPECT_LT(seconds, 4.5) << "no wait goes past the attempt's deadline";
}

// ---- Endpoints ---------------------------------------------------------------

// Standard input replaced by a pipe that holds one byte, for as long as the
// object lives: whatever read standard input takes the byte.
class StdinProbe {
 public:
  StdinProbe() {
#ifdef _WIN32
    ok_ = _pipe(fds_, 64, _O_BINARY) == 0;
#else
    ok_ = pipe(fds_) == 0;
#endif
    saved_ = dup(0);
    ok_ = ok_ && saved_ >= 0 && write(fds_[1], "x", 1) == 1 && dup2(fds_[0], 0) == 0;
  }
  // True when the byte is still there.
  bool Untouched() {
    close(fds_[1]);
    fds_[1] = -1;
    char c = 0;
    return ok_ && read(0, &c, 1) == 1 && c == 'x';
  }
  ~StdinProbe() {
    if (saved_ >= 0) dup2(saved_, 0), close(saved_);
    if (fds_[1] >= 0) close(fds_[1]);
    close(fds_[0]);
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
  bool ok_ = false;
};

struct EndpointCase {
  const char* label;
  std::string (*host)();  // HostName
  std::string (*port)();  // Port
};

class EndpointTest : public testing::TestWithParam<EndpointCase> {};

std::string MainPort() { return std::to_string(ServerPorts().main); }

// The endpoint as the configuration builds it, from HostName and Port, when
// the runtime would read it otherwise than the configuration says: no
// socket, nothing on standard output, standard input untouched, code 28.
// Each of these named the fault server's port, where a request that went out
// would have been answered with success.
TEST_P(EndpointTest, RefusedWithoutAConnection) {
  const EndpointCase& c = GetParam();
  const std::string endpoint = "http://" + c.host() + ":" + c.port() + kServicePath;
  StdinProbe stdin_probe;
  const Outcome o = Exchange(endpoint);
  EXPECT_TRUE(stdin_probe.Untouched()) << endpoint;
  EXPECT_EQ(o.code, 28) << endpoint << "\n" << o.err;
  EXPECT_EQ(o.message, kFailurePrefix + "28");
  EXPECT_EQ(o.faults, 2) << o.err;
  EXPECT_EQ(o.out, "") << endpoint;
}

INSTANTIATE_TEST_SUITE_P(
    Exchange, EndpointTest,
    testing::Values(
        EndpointCase{"empty_host", [] { return std::string(); }, MainPort},
        EndpointCase{"at_in_host", [] { return std::string("x@"); }, MainPort},
        EndpointCase{"at_as_port", [] { return std::string("127.0.0.1"); },
                     [] { return std::string("@"); }},
        EndpointCase{"host_with_port_and_at", [] { return "127.0.0.1:" + MainPort() + "@"; },
                     MainPort},
        EndpointCase{"host_rewrites_path",
                     [] { return "127.0.0.1:" + MainPort() + "/evil?q="; }, MainPort},
        EndpointCase{"query_in_host", [] { return std::string("127.0.0.1?"); }, MainPort},
        EndpointCase{"fragment_in_host", [] { return std::string("127.0.0.1#"); }, MainPort},
        EndpointCase{"space_in_host", [] { return std::string("127.0.0.1 x"); }, MainPort},
        EndpointCase{"port_plus_65536", [] { return std::string("127.0.0.1"); },
                     [] { return std::to_string(ServerPorts().main + 65536); }},
        EndpointCase{"port_0", [] { return std::string("127.0.0.1"); },
                     [] { return std::string("0"); }},
        EndpointCase{"port_empty", [] { return std::string("127.0.0.1"); },
                     [] { return std::string(); }},
        EndpointCase{"port_with_letters", [] { return std::string("127.0.0.1"); },
                     [] { return MainPort() + "x"; }},
        EndpointCase{"port_signed", [] { return std::string("127.0.0.1"); },
                     [] { return "+" + MainPort(); }}),
    [](const testing::TestParamInfo<EndpointCase>& i) { return std::string(i.param.label); });

// ---- The log of a failed attempt ---------------------------------------------

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct LogCase {
  const char* label;
  std::string (*endpoint)();
  int timeout_seconds;
  std::string (*line)();  // what the log says of each attempt
};

class LogTest : public testing::TestWithParam<LogCase> {};

// The log says what happened to the connection, attempt by attempt, before
// the runtime's description (which calls it a SOAP fault of the server); the
// console keeps the runtime's descriptions as they were.
TEST_P(LogTest, SaysWhatTheTransportDid) {
  const LogCase& c = GetParam();
  kx::Diagnostics diagnostics;
  diagnostics.log_file = ServerDir() + "exchange_log_" + c.label + ".log";
  std::remove(diagnostics.log_file.c_str());
  HsmServiceOptions options;
  options.diagnostics = &diagnostics;
  options.timeout_seconds = c.timeout_seconds;
  const Outcome o = Exchange(c.endpoint(), {}, options);
  EXPECT_EQ(o.faults, 2) << o.err;
  const std::string log = ReadFile(diagnostics.log_file);
  EXPECT_EQ(Occurrences(log, c.line()), 2) << log;
  EXPECT_EQ(Occurrences(log, "service attempt 1 of 2"), 1) << log;
  EXPECT_EQ(Occurrences(log, "service attempt 2 of 2"), 1) << log;
  EXPECT_EQ(o.err.find("service attempt"), std::string::npos) << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    Exchange, LogTest,
    testing::Values(
        LogCase{"refused", [] { return Url(ServerPorts().closed, kServicePath); }, 30,
                [] { return "connect to 127.0.0.1:" + std::to_string(ServerPorts().closed) +
                            " failed: "; }},
        LogCase{"silent", [] { return CaseUrl("silent"); }, 1,
                [] { return "no complete answer from 127.0.0.1:" + MainPort() +
                            " within Timeout (1 s)"; }},
        LogCase{"closed", [] { return CaseUrl("closed"); }, 30,
                [] { return "the connection to 127.0.0.1:" + MainPort() + " ended after 0 bytes"; }},
        LogCase{"at_in_host", [] { return "http://x@:" + MainPort() + kServicePath; }, 30,
                [] { return std::string("no connection attempted: the host name has a character"); }}),
    [](const testing::TestParamInfo<LogCase>& i) { return std::string(i.param.label); });

}  // namespace
