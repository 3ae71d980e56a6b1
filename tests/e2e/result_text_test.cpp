// The bytes that reach the host: the correction list, the longest text, and
// what the library leaves behind in the process.
#include <gtest/gtest.h>

#include "api/kxcard.h"
#include "platform/platform.h"
#include "tests/support/dll_directory.h"
#include "tests/support/harness.h"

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

// An entry of three bytes replaces three bytes by the same three: x乗 leaves
// the writer's "x 81 5C 5C y" as it is.
TEST_F(CorrectionList, AThreeByteEntryLeavesTheTextAsItIs) {
  kxtest::SetCorrectionList("x" + kChar1);
  EXPECT_EQ(ReadName("correction_three_bytes", "x" + kChar1 + "y"), "x\x81\\\\y");
}

// Card names with the characters of code page 936 beyond common GBK: the
// user-defined areas (private-use code points), FE50-FEA0, and the single
// bytes 0x80 and 0xFF, come out as the driver gave them in both builds.
TEST(ResultText, RareCharactersOfNamesComeOutIntact) {
  const std::string names[] = {
      "\xAA\xA1\xAF\xFE",          // AAA1-AFFE
      "\xF8\xA1\xFE\xFE",          // F8A1-FEFE
      "\xA1\x40\xA7\xA0",          // A140-A7A0
      "\xFE\x50\xFE\xA0",          // FE50-FEA0
      "\xD5\xC5\xFF\x80\xAA\xA1",  // 0xFF and 0x80 among characters
  };
  int i = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(kxtest::Hex(name));
    EXPECT_EQ(ReadName("rare_name_" + std::to_string(i++), name), name);
  }
}

// A driver's failure text is copied unconverted; a lead byte in it that
// begins no GBK character becomes '?', so that the text stays JSON for a
// GBK reader, with and without a correction list.
TEST_F(CorrectionList, DriverTextsStayReadableAsGbk) {
  struct Scenario {
    const char* name;
    std::string list;
    std::string text;
    std::string message;
  };
  const Scenario scenarios[] = {
      {"lead_before_quote", "", "\xB0\"", "?\\\""},
      {"lead_at_the_end", "", "ab\xB0", "ab?"},
      {"lead_before_control", "", "\xB0\x01\xB0\n", "?\\u0001?\\n"},
      // 81 and a quote, then 乗 and a backslash.
      {"lead_before_quote_listed", kChar1, "\x81\"" + kChar1 + "\\", "?\\\"" + kChar1 + "\\\\"},
      {"valid_pairs_kept", kChar1, "\xB0\xA1\x81\\", "\xB0\xA1" + kChar1},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    kxtest::SetCorrectionList(s.list);
    Case c(std::string("driver_text_") + s.name);
    c.Drivers({1}).Config(PlainConfig("1")).Reader(
        "1", "[ReadCardBas]\ncode=-3\ntext_hex=" + kxtest::Hex(s.text) + "\n");
    const auto r = c.ReadCard();
    EXPECT_EQ(r.code, -3);
    EXPECT_EQ(r.text, "{\"Message\":\"" + s.message + "\",\"Success\":false,\"errcode\":-3}\n");
  }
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
    EXPECT_EQ(kxtest::DllDirectory(), path.substr(0, path.rfind('\\') + 1));
    kx::os::FreeLibraryHandle(library);
    EXPECT_EQ(kxtest::DllDirectory(), host_directory);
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
  EXPECT_EQ(kxtest::DllDirectory(), "C:\\chosen-meanwhile\\");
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
