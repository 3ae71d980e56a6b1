// The optional settings of the service exchange in hsmconfig.ini.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/config_file.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

// Reads a configuration of the given [Server] lines from a folder of its own.
kx::KxConfig Read(const std::string& name, const std::string& server_lines) {
  // Beside the test program and named per case, so no configuration sees another's file.
  const fs::path dir =
      fs::path(kx::os::ModulePathOf(reinterpret_cast<const void*>(&Read))).parent_path() /
      "config-cases" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before it is read.
  std::ofstream(dir / "hsmconfig.ini", std::ios::binary)
      << "[Server]\r\nHSM=1\r\n" << server_lines << "[device]\r\nsearch=0\r\n";
  kx::KxConfig config;
  testing::internal::CaptureStdout();
  const int code = kx::ReadConfiguration(dir.string() + kx::os::kPathSeparator, &config);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 0);
  // The optional settings are not among the printed lines.
  EXPECT_EQ(printed.find("Timeout"), std::string::npos);
  return config;
}

// Anything but a positive whole number reads as 0, the same as an absent line. Blanks around the
// value are accepted, but a trailing unit is not: "10s" gives 0, not 10. 99999999999 exceeds a
// 32-bit int's 2147483647 and gives 0 too, rather than a wrapped or clamped number.
TEST(Config, TimeoutIsAPositiveWholeNumberOfSeconds) {
  struct Case {
    const char* name;
    std::string line;
    int seconds;
  };
  const Case cases[] = {
      {"five", "Timeout=5\r\n", 5},     {"blanks", "Timeout = 7 \r\n", 7},
      {"zero", "Timeout=0\r\n", 0},     {"negative", "Timeout=-3\r\n", 0},
      {"unit", "Timeout=10s\r\n", 0},   {"letters", "Timeout=abc\r\n", 0},
      {"empty", "Timeout=\r\n", 0},     {"absent", "", 0},
      {"huge", "Timeout=99999999999\r\n", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Read(std::string("timeout_") + c.name, c.line).timeout_seconds, c.seconds) << c.name;
}

TEST(Config, NamespacesAreReadAsGiven) {
  const kx::KxConfig config =
      Read("namespaces", "Namespace=urn:a\r\nFaultNamespace=urn:b\r\n");
  EXPECT_EQ(config.target_namespace, "urn:a");
  EXPECT_EQ(config.fault_namespace, "urn:b");
  // Without the line the namespace is the empty string, and reading still succeeds.
  EXPECT_EQ(Read("no_namespaces", "").target_namespace, "");
}

}  // namespace
