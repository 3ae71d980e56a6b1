// The bytes that reach the host: the correction list, the longest text, and
// what the library leaves behind in the process.
#include <gtest/gtest.h>

#include "api/kxcard.h"
#include "platform/platform.h"
#include "tests/e2e/harness.h"

namespace {

using kxtest::Case;
using kxtest::PlainConfig;

// 乗 (81 5C) and 僜 (83 5C): GBK characters whose second byte is a backslash.
const std::string kChar1 = "\x81\x5C";
const std::string kChar2 = "\x83\x5C";

std::string NameOf(const std::string& text) {
  const std::string key = "\"Name\":\"";
  const size_t start = text.find(key);
  if (start == std::string::npos) return "<no Name>";
  const size_t end = text.find("\",\"PSAM_SN\"", start);
  return text.substr(start + key.size(), end - start - key.size());
}

std::string ReadName(const std::string& case_name, const std::string& name) {
  Case c(case_name);
  c.Drivers({3}).Config(PlainConfig("3")).Reader(
      "3", "[ReadCardBas]\nrecord_hex=" + kxtest::Hex("q|id|cn|cid|" + name + "|atr") + "\n");
  const auto r = c.ReadCard();
  EXPECT_EQ(r.code, 0);
  return NameOf(r.text);
}

class CorrectionList : public ::testing::Test {
 protected:
  void TearDown() override { kxtest::SetCorrectionList(""); }
};

TEST_F(CorrectionList, RestoresListedCharactersOnly) {
  EXPECT_EQ(ReadName("correction_none", kChar1 + kChar2), "\x81\\\\\x83\\\\");

  kxtest::SetCorrectionList("|" + kChar1 + "||" + kChar2 + "|");
  EXPECT_EQ(ReadName("correction_both", kChar1 + kChar2 + kChar1 + "\\"),
            kChar1 + kChar2 + kChar1 + "\\\\");

  // Read again at every write: a changed list takes effect at the next call.
  kxtest::SetCorrectionList(kChar2);
  EXPECT_EQ(ReadName("correction_changed", kChar1 + kChar2), "\x81\\\\" + kChar2);
}

#ifdef _WIN32
TEST_F(CorrectionList, ValuesOfOtherTypesCountAsAbsent) {
  for (const char* type : {"REG_EXPAND_SZ", "REG_MULTI_SZ"}) {
    SCOPED_TRACE(type);
    kxtest::SetCorrectionListOfType(kChar1, type);
    EXPECT_EQ(ReadName(std::string("correction_") + type, kChar1), "\x81\\\\");
  }
}

// While loaded, the library's folder is the process's DLL directory; at
// unload the host's own setting comes back, or the default search order when
// it had none.
TEST(Lifecycle, UnloadGivesTheHostItsDllDirectoryBack) {
  for (const char* host_directory : {"C:\\host-own-directory\\", ""}) {
    SCOPED_TRACE(host_directory);
    kx::os::SetDriverSearchDirectory(*host_directory != '\0' ? host_directory : nullptr);
    Case c("dll_directory");
    const std::string path = (c.dir() / KX_LIBRARY_FILE).make_preferred().string();
    kx::os::LibraryHandle library = kx::os::LoadLibraryAt(path.c_str());
    ASSERT_NE(library, nullptr);
    // The library directory, with its trailing backslash.
    EXPECT_EQ(kx::os::DriverSearchDirectory(), path.substr(0, path.rfind('\\') + 1));
    kx::os::FreeLibraryHandle(library);
    EXPECT_EQ(kx::os::DriverSearchDirectory(), host_directory);
  }
  kx::os::SetDriverSearchDirectory(nullptr);
}

// A directory that the host chooses while the library is loaded is its to
// keep.
TEST(Lifecycle, UnloadLeavesADllDirectoryChosenMeanwhile) {
  kx::os::SetDriverSearchDirectory(nullptr);
  Case c("dll_directory_meanwhile");
  const std::string path = (c.dir() / KX_LIBRARY_FILE).make_preferred().string();
  kx::os::LibraryHandle library = kx::os::LoadLibraryAt(path.c_str());
  ASSERT_NE(library, nullptr);
  kx::os::SetDriverSearchDirectory("C:\\chosen-meanwhile\\");
  kx::os::FreeLibraryHandle(library);
  EXPECT_EQ(kx::os::DriverSearchDirectory(), "C:\\chosen-meanwhile\\");
  kx::os::SetDriverSearchDirectory(nullptr);
}
#endif

TEST(ResultText, LongestCardTextFitsTheRecommendedBuffer) {
  // The card number field holds every byte that the record leaves, each a
  // control character that the writer makes six bytes of; it is written twice.
  const std::string record = "|" + std::string(1013, '\x01') + std::string(9, '|');
  ASSERT_EQ(record.size(), 1023u);
  Case c("longest_card");
  c.Drivers({3}).Config(PlainConfig("3")).Reader(
      "3", "[ReadCardBas]\nrecord_hex=" + kxtest::Hex(record) + "\n");
  const auto r = c.ReadCard();
  EXPECT_EQ(r.code, 0);
  EXPECT_GT(r.text.size(), 2u * 1013 * 6);
  EXPECT_LT(r.text.size() + 1, static_cast<size_t>(KX_RESULT_BUFFER_SIZE));
}

}  // namespace
