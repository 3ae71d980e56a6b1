// hsmconfig.ini and the log when they are not regular files: a FIFO, a
// device, a file beyond the size limit. Such files exist only on the POSIX
// file system; on Windows GetPrivateProfileStringA reads the configuration.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "platform/platform.h"
#include "tests/support/harness.h"
#include "tests/support/lines.h"
#include "tests/support/messages.h"

namespace {

using kxtest::FailureText;
using kxtest::kCardSection;

using kxtest::Case;
using kxtest::PlainConfig;
namespace fs = kxtest::fs;

// A configuration that is there but gives no values: "search" is empty, the
// outcome -998, and the call returns at once.
TEST(SpecialFiles, ConfigurationThatIsNoRegularFileGivesNoValues) {
  struct Scenario {
    const char* name;
    void (*make)(const fs::path& file);
  };
  const Scenario scenarios[] = {
      {"fifo", [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
      {"link_to_dev_zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
      {"directory", [](const fs::path& file) { fs::create_directory(file); }},
      {"beyond_the_limit",
       [](const fs::path& file) {
         // A valid configuration, padded with blank lines past the limit.
         std::ofstream out(file, std::ios::binary);
         out << PlainConfig("1");
         out << std::string(static_cast<size_t>(kx::os::kProfileFileLimit), '\n');
       }},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    Case c(std::string("special_config_") + s.name);
    c.Drivers({1}).Reader("1", kCardSection);
    s.make(c.dir() / "hsmconfig.ini");
    const auto started = std::chrono::steady_clock::now();
    const auto r = c.ReadCard();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(r.code, -998);
    EXPECT_EQ(r.text, FailureText(-998, kxtest::kLoadFailed));
    EXPECT_EQ(kxtest::OutputLines(r.output).size(), 6u) << r.output;
    EXPECT_TRUE(c.Log().empty());
  }
}

// At the limit the file is still read.
TEST(SpecialFiles, ConfigurationAtTheLimitIsRead) {
  Case c("special_config_at_the_limit");
  c.Drivers({1}).Reader("1", kCardSection);
  const std::string config = PlainConfig("1");
  {
    std::ofstream out(c.dir() / "hsmconfig.ini", std::ios::binary);
    out << config << std::string(static_cast<size_t>(kx::os::kProfileFileLimit) - config.size(), '\n');
  }
  ASSERT_EQ(fs::file_size(c.dir() / "hsmconfig.ini"), static_cast<uintmax_t>(kx::os::kProfileFileLimit));
  EXPECT_EQ(c.ReadCard().code, 0);
}

// A log that is a FIFO or a device is skipped without waiting; a new log
// file is created with mode 0640.
TEST(SpecialFiles, LogThatIsNoRegularFileIsSkipped) {
  struct Scenario {
    const char* name;
    std::string log;
    void (*make)(const fs::path& file);
  };
  const Scenario scenarios[] = {
      {"fifo", "kx.log", [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
      {"dev_null", "/dev/null", nullptr},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    Case c(std::string("special_log_") + s.name);
    c.Drivers({1}).Config(PlainConfig("1") + "[Log]\r\nFile=" + s.log + "\r\n")
        .Reader("1", kCardSection);
    if (s.make != nullptr) s.make(c.dir() / s.log);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(c.ReadCard().code, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  }

  Case c("special_log_mode");
  c.Drivers({1}).Config(PlainConfig("1") + "[Log]\r\nFile=kx.log\r\n").Reader("1", kCardSection);
  const mode_t before = umask(0);
  const auto r = c.ReadCard();
  umask(before);
  EXPECT_EQ(r.code, 0);
  struct stat st;
  ASSERT_EQ(stat((c.dir() / "kx.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
#endif
