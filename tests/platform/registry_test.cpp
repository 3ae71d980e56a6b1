// ReadRegistryText on POSIX: values kept as files under the configuration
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

// With kValue this names the file Talvenor/Jsoncpp/uncommon_character under the configuration
// folder: "Software" gets no folder of its own, and the value name is the file name.
constexpr char kKey[] = "Software\\Talvenor\\Jsoncpp";
constexpr char kValue[] = "uncommon_character";

// GoogleTest makes a new fixture object for each test, so each starts with its own scratch folder
// as the configuration folder.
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

TEST_F(RegistryFiles, ReadsUtf8FileAsWideText) {
  struct Case {
    const char* what;
    std::string content;
    std::wstring expected;
  };
  // Only one line end goes: "a\nb\n\n" keeps the line feed after b. The length 4 puts the NUL and
  // the c into the file; without it the content would end at ab and the row would test nothing.
  const Case cases[] = {
      {"one line end dropped", "\xE4\xB8\xAD\xE6\x96\x87\n", L"\u4E2D\u6587"},
      {"CR LF dropped", "a\xE4\xB8\xAD\r\n", L"a\u4E2D"},
      {"only the last line end", "a\nb\n\n", L"a\nb\n"},
      {"no line end", "\xE4\xB8\xAD", L"\u4E2D"},
      {"byte order mark dropped", "\xEF\xBB\xBF" "a", L"a"},
      // Kept as it is: the caller leaves out what the code page lacks.
      {"character GBK lacks", "\xE0\xB8\x81" "a", L"\u0E01a"},
      {"value ends at NUL", std::string("ab\0c", 4), L"ab"},
      {"empty file", "", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("Talvenor/Jsoncpp/uncommon_character", c.content);
    // The rows share one path, so each call has to read the file anew; a remembered value would be
    // that of the row before.
    EXPECT_EQ(kx::os::ReadRegistryText(1, kKey, kValue), c.expected);
  }
}

TEST_F(RegistryFiles, EmptyWhenNotThere) {
  EXPECT_EQ(kx::os::ReadRegistryText(1, kKey, kValue), L"");  // no file
  // Shows that the value can be read, so the empty answers below come from the changed argument.
  Write("Talvenor/Jsoncpp/uncommon_character", "x");
  EXPECT_EQ(kx::os::ReadRegistryText(1, kKey, kValue), L"x");
  EXPECT_EQ(kx::os::ReadRegistryText(1, kKey, "other"), L"");
  EXPECT_EQ(kx::os::ReadRegistryText(0, kKey, kValue), L"");
  EXPECT_EQ(kx::os::ReadRegistryText(2, kKey, kValue), L"");
  EXPECT_EQ(kx::os::ReadRegistryText(1, "Software\\Talvenor", "Jsoncpp"), L"");  // a folder
  // 65537 bytes: a text this long is left out whole, not cut to a limit.
  Write("Talvenor/Jsoncpp/big", std::string(64 * 1024 + 1, 'a'));
  EXPECT_EQ(kx::os::ReadRegistryText(1, kKey, "big"), L"");
}

TEST_F(RegistryFiles, StaysInsideTheFolder) {
  Write("Talvenor/secret", "x");
  Write("Talvenor/Jsoncpp/uncommon_character", "y");  // ".." would resolve through it
  // First the plain way in: the file is readable by its own key. The next three answers are
  // therefore empty because of the ".." or "/" in the names, not because the file is missing.
  EXPECT_EQ(kx::os::ReadRegistryText(1, "Software\\Talvenor", "secret"), L"x");
  EXPECT_EQ(kx::os::ReadRegistryText(1, "Software\\Talvenor\\Jsoncpp\\..", "secret"), L"");
  EXPECT_EQ(kx::os::ReadRegistryText(1, "Software\\Talvenor\\Jsoncpp", "../secret"), L"");
  EXPECT_EQ(kx::os::ReadRegistryText(1, "Software\\Talvenor/Jsoncpp/..", "secret"), L"");
  EXPECT_EQ(kx::os::ReadRegistryText(1, "Software\\Talvenor", ".."), L"");
}

TEST_F(RegistryFiles, HomeConfigWhenXdgUnsetOrEmpty) {
  ScratchFolder home("kx_home_");
  const char* saved = getenv("HOME");
  // Copied, because the setenv below may change or free the text that getenv points to.
  const std::string saved_home = saved != nullptr ? saved : "";
  setenv("HOME", home.path().c_str(), 1);
  const std::filesystem::path file = home.path() / ".config/Talvenor/Jsoncpp/uncommon_character";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << "h\n";
  // An empty variable must count as unset, so the lookup falls back to .config under HOME.
  setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(kx::os::ReadRegistryText(1, kKey, kValue), L"h");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(kx::os::ReadRegistryText(1, kKey, kValue), L"h");
  // A failed EXPECT does not end the test, so HOME is put back in that case too.
  if (saved != nullptr) setenv("HOME", saved_home.c_str(), 1); else unsetenv("HOME");
}

}  // namespace

#endif  // _WIN32
