// The uncommon-character correction applied to a writer's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/json_text.h"
#include "tests/support/correction_list.h"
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
    EXPECT_EQ(kxtest::ApplyCorrectionList(NameText(c.name), c.list, "|"),
              "{\"Name\":\"" + c.corrected_name_text + "\"}")
        << c.what;
  }
}

// Only the writer's escape of a second byte 0x5C is ever taken away: entries
// that cannot end in front of one, and repeated or overlapping entries, leave
// every other byte as it is.
TEST(Correction, NothingButTheEscapeOfASecondByteChanges) {
  struct Case {
    const char* what;
    std::string name;
    std::string list;
    std::string corrected_name_text;
  };
  const std::string kZhang = "\xD5\xC5";  // 张: no byte 0x5C
  const std::string kBing = "\x95\x5C";   // 昞
  const Case cases[] = {
      {"an entry without a second byte 0x5C", kZhang, kZhang, kZhang},
      {"a one-byte entry", "aXYaZW", "a", "aXYaZW"},
      {"a three-byte entry", "xabcx", "abc", "xabcx"},
      {"a question mark", "No card?", "?", "No card?"},
      {"a backslash alone", "a\\b", "\\", "a\\\\b"},
      // 乗 followed by a letter: the entry's bytes stand in the text, the
      // letter is no escape.
      {"an entry whose last character ends otherwise", kBackslashChar + "A",
       kBackslashChar + "A", "\x81\\\\A"},
      {"listed twice", kBing + "\\", "|" + kBing + "|" + kBing + "|", kBing + "\\\\"},
      {"listed twice, before a quote", kBing + "\"", kBing + "|" + kBing, kBing + "\\\""},
      // An entry of three bytes replaces three bytes by the same three:
      // x乗 leaves "x 81 5C 5C y" as it is.
      {"a three-byte entry ending with the character", "x" + kBackslashChar + "y",
       "x" + kBackslashChar, "x\x81\\\\y"},
      {"longer entries ending with the character", "A" + kBackslashChar + "B" + kBackslashChar,
       "A" + kBackslashChar + "|AB" + kBackslashChar + "|" + kBackslashChar + kBackslashChar,
       "A\x81\\\\B\x81\\\\"},
      {"a longer entry and the character", "A" + kBackslashChar + "\\",
       kBackslashChar + "|A" + kBackslashChar, "A" + kBackslashChar + "\\\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kxtest::ApplyCorrectionList(NameText(c.name), c.list, "|"),
              "{\"Name\":\"" + c.corrected_name_text + "\"}")
        << c.what;
  }
}

// The list as the registry holds it, wide text: cut at the separators, each
// entry converted to the code page; an entry with a character the code page
// lacks is left out rather than turned into a default character.
TEST(Correction, EntriesOfTheWideList) {
  struct Case {
    const char* what;
    std::wstring list;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"separators around and between", L"|\u4E57||\u661E|", {"\x81\x5C", "\x95\x5C"}},
      {"a character outside the code page", L"\u4E57|\u0E01|a\u0E01|\u661E",
       {"\x81\x5C", "\x95\x5C"}},
      // 亅 is 81 7C: its second byte is no separator.
      {"a second byte 0x7C", L"\u4E85|\u4E57", {"\x81\x7C", "\x81\x5C"}},
      {"separators only", L"|||", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kx::CorrectionEntries(c.list, L"|"), c.entries) << c.what;
  }
}

// The entries the read flow takes: only characters whose second byte is
// 0x5C, each once, in list order.
TEST(Correction, EffectiveEntriesOfTheWideList) {
  struct Case {
    const char* what;
    std::wstring list;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"others left out", L"\u5F20|a|x\u4E57|\u4E57\u4E57|\u661E|\u0E01", {"\x95\x5C"}},
      {"each character once, in list order", L"\u661E|\u4E57|\u661E||\u4E57", {"\x95\x5C", "\x81\x5C"}},
      {"separators only", L"|||", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kx::EffectiveCorrectionEntries(c.list, L"|"), c.entries) << c.what;
  }
}

// The defects of the former rule on a whole result text: no list entry
// takes away a quote or any byte but the escape.
TEST(Correction, ResultTextStaysJson) {
  Json::Value doc(Json::objectValue);
  doc["Message"] = "No card?";
  doc["Name"] = "\xD5\xC5";
  doc["PSAM_SN"] = "\x95\x5C";
  doc["Success"] = false;
  std::string text;
  kx::AppendCompactJson(doc, &text);
  const std::string expected =
      "{\"Message\":\"No card?\",\"Name\":\"\xD5\xC5\",\"PSAM_SN\":\"\x95\x5C\",\"Success\":false}";
  for (const std::wstring& list : {std::wstring(L"|\u5F20|\u661E|"), std::wstring(L"\u661E|\u661E"),
                                   std::wstring(L"\u0E01|\u661E"), std::wstring(L"?|\u661E")}) {
    EXPECT_EQ(kx::ApplyCorrectionEntries(text, kx::CorrectionEntries(list, L"|")), expected);
  }
}

}  // namespace
