// Host names rather than addresses, each case in a process of its own that
// has never touched the system's sockets: on Windows the name is looked up
// only once Windows Sockets are started, which the exchange does itself.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "hsm/hsm_exchange.h"
#include "platform/platform.h"
#include "tests/support/messages.h"

namespace {

int MainPort() {
  std::string dir = kx::os::ModulePathOf(reinterpret_cast<const void*>(&MainPort));
  dir.erase(dir.find_last_of("/\\") + 1);
  std::ifstream file(dir + KX_FAULT_SERVER_DIR_REL "/fault_server.port");
  std::string line;
  while (std::getline(file, line))
    if (line.compare(0, 5, "main=") == 0) return std::stoi(line.substr(5));
  return 0;
}

struct NameCase {
  const char* label;
  const char* host;
  int code;
};

class HostName : public testing::TestWithParam<NameCase> {};

TEST_P(HostName, IsLookedUpAfterSocketsStart) {
  const NameCase& c = GetParam();
  const int port = MainPort();
  ASSERT_NE(port, 0) << "the fault server is not running";
  const std::string endpoint =
      std::string("http://") + c.host + ":" + std::to_string(port) + "/recorded";
  std::vector<char> message(kx::kHsmMessageSize, '\0');
  testing::internal::CaptureStderr();
  const int code = kx::HsmServiceExchange({}, endpoint, {}, message.data());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, c.code) << err;
  if (c.code != 0) {
    EXPECT_EQ(std::string(message.data()), kxtest::kExchangeFailed + std::to_string(c.code));
    EXPECT_NE(err.find("get host by name failed"), std::string::npos) << err;
  }
  // WSANOTINITIALISED: the lookup came before the start.
  EXPECT_EQ(err.find("10093"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Exchange, HostName,
                         testing::Values(NameCase{"localhost", "localhost", 0},
                                         NameCase{"unknown", "kxcard-no-such-host.invalid", 28}),
                         [](const testing::TestParamInfo<NameCase>& i) {
                           return std::string(i.param.label);
                         });

}  // namespace
