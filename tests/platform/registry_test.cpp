// ReadRegistryString on POSIX: values kept as files under the configuration
// folder. The Win32 side reads the real registry; the end-to-end tests write
// it there with Wine's own tool, so this program checks the files only.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <stdlib.h>

#include <fstream>
#include <string>

#include "platform/platform.h"
#include "scratch_folder.h"

namespace {

constexpr char kKey[] = "Software\\Talvenor\\Jsoncpp";
constexpr char kValue[] = "uncommon_character";

class RegistryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", scratch_.path().c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

  void Write(const std::filesystem::path& relative, const std::string& content) {
    const std::filesystem::path file = scratch_.path() / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.good());
  }

  ScratchFolder scratch_{"kx_registry_"};
};

TEST_F(RegistryFiles, ReadsUtf8FileAsGbk) {
  struct Case {
    const char* what;
    std::string content;
    std::string expected;
  };
  const Case cases[] = {
      {"one line end dropped", "\xE4\xB8\xAD\xE6\x96\x87\n", "\xD6\xD0\xCE\xC4"},
      {"CR LF dropped", "a\xE4\xB8\xAD\r\n", "a\xD6\xD0"},
      {"only the last line end", "a\nb\n\n", "a\nb\n"},
      {"no line end", "\xE4\xB8\xAD", "\xD6\xD0"},
      {"byte order mark dropped", "\xEF\xBB\xBF" "a", "a"},
      {"character GBK lacks", "\xE0\xB8\x81" "a", "?a"},
      {"value ends at NUL", std::string("ab\0c", 4), "ab"},
      {"empty file", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("Talvenor/Jsoncpp/uncommon_character", c.content);
    EXPECT_EQ(kx::os::ReadRegistryString(1, kKey, kValue), c.expected);
  }
}

TEST_F(RegistryFiles, EmptyWhenNotThere) {
  EXPECT_EQ(kx::os::ReadRegistryString(1, kKey, kValue), "");  // no file
  Write("Talvenor/Jsoncpp/uncommon_character", "x");
  EXPECT_EQ(kx::os::ReadRegistryString(1, kKey, kValue), "x");
  EXPECT_EQ(kx::os::ReadRegistryString(1, kKey, "other"), "");
  EXPECT_EQ(kx::os::ReadRegistryString(0, kKey, kValue), "");
  EXPECT_EQ(kx::os::ReadRegistryString(2, kKey, kValue), "");
  EXPECT_EQ(kx::os::ReadRegistryString(1, "Software\\Talvenor", "Jsoncpp"), "");  // a folder
  Write("Talvenor/Jsoncpp/big", std::string(64 * 1024 + 1, 'a'));
  EXPECT_EQ(kx::os::ReadRegistryString(1, kKey, "big"), "");
}

TEST_F(RegistryFiles, StaysInsideTheFolder) {
  Write("Talvenor/secret", "x");
  Write("Talvenor/Jsoncpp/uncommon_character", "y");  // ".." would resolve through it
  EXPECT_EQ(kx::os::ReadRegistryString(1, "Software\\Talvenor", "secret"), "x");
  EXPECT_EQ(kx::os::ReadRegistryString(1, "Software\\Talvenor\\Jsoncpp\\..", "secret"), "");
  EXPECT_EQ(kx::os::ReadRegistryString(1, "Software\\Talvenor\\Jsoncpp", "../secret"), "");
  EXPECT_EQ(kx::os::ReadRegistryString(1, "Software\\Talvenor/Jsoncpp/..", "secret"), "");
  EXPECT_EQ(kx::os::ReadRegistryString(1, "Software\\Talvenor", ".."), "");
}

TEST_F(RegistryFiles, HomeConfigWhenXdgUnsetOrEmpty) {
  ScratchFolder home("kx_home_");
  const char* saved = getenv("HOME");
  const std::string saved_home = saved != nullptr ? saved : "";
  setenv("HOME", home.path().c_str(), 1);
  const std::filesystem::path file = home.path() / ".config/Talvenor/Jsoncpp/uncommon_character";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << "h\n";
  setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(kx::os::ReadRegistryString(1, kKey, kValue), "h");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(kx::os::ReadRegistryString(1, kKey, kValue), "h");
  if (saved != nullptr) setenv("HOME", saved_home.c_str(), 1); else unsetenv("HOME");
}

}  // namespace

#endif  // _WIN32
