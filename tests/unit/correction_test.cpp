// The uncommon-character correction applied to a writer's text.
#include <gtest/gtest.h>

#include "text/json_text.h"
#include "text/uncommon_characters.h"

namespace {

// "乗" is 81 5C in GBK: its second byte is a backslash.
const std::string kBackslashChar = "\x81\x5C";

std::string NameText(const std::string& name) {
  Json::Value doc(Json::objectValue);
  doc["Name"] = name;
  std::string text;
  kx::AppendCompactJson(doc, &text);
  return text;
}

TEST(Correction, ListedCharactersGetTheirTwoBytesBack) {
  struct Case {
    const char* what;
    std::string name;
    std::string list;
    std::string corrected_name_text;  // what stands between the quotes
  };
  const Case cases[] = {
      {"not listed", kBackslashChar, "", "\x81\\\\"},
      {"listed", kBackslashChar, kBackslashChar, kBackslashChar},
      {"two in a row", kBackslashChar + kBackslashChar, kBackslashChar,
       kBackslashChar + kBackslashChar},
      {"followed by a real backslash", kBackslashChar + "\\", kBackslashChar,
       kBackslashChar + "\\\\"},
      {"separators around and between entries", kBackslashChar + "\x82\x5C",
       "|" + kBackslashChar + "||\x82\x5C|", kBackslashChar + "\x82\x5C"},
      {"an entry that does not occur", "abc", "xyz", "abc"},
      // A listed character's bytes can stand across two characters: the
      // second byte of one and the escape the writer puts after it. Such
      // bytes are no occurrence (found by fuzzing: taking them for one ate
      // the escape and broke the text).
      // 晻 (95 95) and a backslash: "95 5C" of 昞 stands across them.
      {"second byte before an escaped backslash", "\x95\x95\\", "\x95\x5C", "\x95\x95\\\\"},
      {"second byte before an escaped quote", "\x95\x95\"", "\x95\x5C", "\x95\x95\\\""},
      // 倎 (82 81) and a line feed, 乗 (81 5C) listed.
      {"second byte before a control escape", "\x82\x81\n", "\x81\x5C", "\x82\x81\\n"},
      // A run of bytes that can be either byte: 亖 (81 81), then 乗 itself.
      {"listed character behind a pair of lead-range bytes", "\x81\x81\x81\x5C", "\x81\x5C",
       "\x81\x81\x81\x5C"},
      // Two of 亖, then two backslashes: "81 5C" stands across at the fourth byte.
      {"second byte at the end of a longer run", "\x81\x81\x81\x81\\\\", "\x81\x5C",
       "\x81\x81\x81\x81\\\\\\\\"},
      // 倎 (82 81) and 乗: the listed character starts on the third byte.
      {"listed character behind a pair ending in its first byte", "\x82\x81\x81\x5C\\",
       "\x81\x5C", "\x82\x81\x81\x5C\\\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kx::ApplyCorrectionList(NameText(c.name), c.list, "|"),
              "{\"Name\":\"" + c.corrected_name_text + "\"}")
        << c.what;
  }
}

TEST(Correction, EntriesOfOtherLengthsReplaceThreeBytes) {
  // One byte: "aXY" becomes "a", and the search goes on two bytes later.
  EXPECT_EQ(kx::ApplyCorrectionList("aXYaZWb", "a", "|"), "aaZWb");
  // Three bytes: an occurrence is replaced by itself.
  EXPECT_EQ(kx::ApplyCorrectionList("xabcx", "abc", "|"), "xabcx");
  // Fewer than three bytes left at the end of the text.
  EXPECT_EQ(kx::ApplyCorrectionList("xxab", "ab", "|"), "xxab");
  // Entries apply in list order, each over the whole text.
  EXPECT_EQ(kx::ApplyCorrectionList("aXYbZW", "b|a", "|"), "ab");
}

TEST(Correction, LongEntriesThatMatchThemselvesEnd) {
  // Each replacement of "aaaaa" grows the text by two bytes; resuming two
  // bytes later would match the inserted bytes without end.
  const std::string corrected = kx::ApplyCorrectionList("aaaaa", "aaaaa", "|");
  EXPECT_EQ(corrected, "aaaaaaa");
}

}  // namespace
