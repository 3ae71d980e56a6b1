// Services that hold the caller: one that accepts and never answers, one
// that answers a byte a second, one whose SYN is never answered. Each
// exchange ends within its bounds (two attempts, each at most 2 seconds to
// connect and the configured timeout for each wait after connecting) with
// its code and message, and the host's thread is free for the next call.
//
// One exchange a case checks the code and the bound; the time is printed.
// The checks only guard against a hang, at three times the bound: the
// medians of repeated exchanges are a benchmark (scripts/bench.sh).
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "hsm/hsm_exchange.h"
#include "hsm/hsm_request.h"
#include "tests/support/harness.h"
#include "tests/support/services.h"
#include "tests/support/messages.h"

namespace {

using kxtest::Case;
using kxtest::Host;

constexpr int kConnectBoundSeconds = 2;
constexpr int kAttempts = 2;

using kxtest::kExchangeFailed;
using kxtest::kRequestFailed;

struct SlowService {
  const char* name;  // its line in the fault server's port file
  int timeout_seconds;
  int code;
};

// The trickle sends a byte within every wait, so only the bound on the whole
// transfer ends it; its timeout is above the gap between bytes.
const SlowService kServices[] = {
    {"silent", 1, -1},
    {"trickle", 2, -1},
    {"backlog", 1, 28},
};

// Design bound of one exchange: every attempt connects and then waits.
double BoundSeconds(const SlowService& s) {
  return kAttempts * (kConnectBoundSeconds + s.timeout_seconds);
}

int Descriptions(const std::string& err) {
  int n = 0;
  for (size_t p = err.find("Detail:"); p != std::string::npos; p = err.find("Detail:", p + 1)) ++n;
  return n;
}

class SlowServices : public ::testing::TestWithParam<SlowService> {
 protected:
  void SetUp() override {
    ASSERT_GT(kxtest::FaultServerPort(GetParam().name), 0) << "the fault server is not running";
  }
};

TEST_P(SlowServices, ExchangeEndsWithinItsBounds) {
  const SlowService& s = GetParam();
  const std::string endpoint = "http://127.0.0.1:" +
                               std::to_string(kxtest::FaultServerPort(s.name)) +
                               "/WebServiceTz/services/callBusiness";
  kx::HsmServiceOptions options;
  options.timeout_seconds = s.timeout_seconds;
  std::vector<char> message(kx::kHsmMessageSize, '\x7F');
  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  const int code = kx::HsmServiceExchange(kx::HsmRequest(), endpoint, options, message.data());
  const double seconds = kxtest::SecondsSince(start);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, s.code) << err;
  EXPECT_EQ(std::string(message.data()), kExchangeFailed + std::to_string(s.code));
  EXPECT_EQ(Descriptions(err), kAttempts) << err;
  EXPECT_LT(seconds, 3 * BoundSeconds(s)) << "hang guard";
  std::cout << s.name << " (timeout " << s.timeout_seconds << " s): code " << s.code << ", "
            << seconds << " s (bound " << BoundSeconds(s) << " s)\n";
}

INSTANTIATE_TEST_SUITE_P(Services, SlowServices, ::testing::ValuesIn(kServices),
                         [](const ::testing::TestParamInfo<SlowService>& i) {
                           return std::string(i.param.name);
                         });

// Through the library, "Timeout" from hsmconfig.ini: each read returns with
// the request failure, and the same loaded library then reads with the
// simulated service at once.
TEST(SlowServicesThroughTheLibrary, ReadReturnsAndTheNextReadSucceeds) {
  const int hsmsim = kxtest::HsmsimPort();
  ASSERT_GT(hsmsim, 0) << "hsmsim is not running";
  Case c("slow_services_read");
  c.Drivers({3}).Config(kxtest::HsmConfig(hsmsim, 5)).Reader("3", kxtest::TwoStepReader());
  Host host(c);
  ASSERT_TRUE(host.loaded());
  std::string text, report;
  ::testing::internal::CaptureStdout();
  for (const SlowService& s : kServices) {
    SCOPED_TRACE(s.name);
    c.Config(kxtest::HsmConfig(kxtest::FaultServerPort(s.name), s.timeout_seconds));
    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    const int code = host.ReadCard(&text);
    const double seconds = kxtest::SecondsSince(start);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, s.code - 40000) << err;
    const std::string message = kRequestFailed + kExchangeFailed + std::to_string(s.code);
    EXPECT_NE(text.find("\"Message\":\"" + message + "\""), std::string::npos) << text;
    EXPECT_LT(seconds, 3 * BoundSeconds(s)) << "hang guard";
    report += "read with " + std::string(s.name) + ": " + std::to_string(code) + " in " +
              std::to_string(seconds) + " s\n";

    c.Config(kxtest::HsmConfig(hsmsim, 5));
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(host.ReadCard(&text), 0) << text;
    EXPECT_LT(kxtest::SecondsSince(again), 5.0) << "hang guard";
  }
  ::testing::internal::GetCapturedStdout();
  std::cout << report;
  EXPECT_TRUE(c.DriversBalanced());
}

}  // namespace
