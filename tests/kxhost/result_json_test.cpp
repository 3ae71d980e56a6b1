// The decoding of the library's result text into the UTF-8 answers of the
// web service and native messaging: a character whose GBK second byte is
// 0x5C arrives intact in both forms of the text, with the writer's escape
// behind it or, when the correction list holds it, bare.
#include <json/json.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hosts/kxhost/result_json.h"
#include "text/uncommon_characters.h"

namespace {

// The member Name of the answer for the writer's text {"Name":"<name>"}
// (`name` as the writer writes it, each 0x5C escaped) after the library's
// own correction with the list.
bool NameOf(const std::string& written_name, const std::vector<std::string>& corrections,
            std::string* name) {
  const std::string text =
      kx::ApplyCorrectionEntries("{\"Name\":\"" + written_name + "\"}\n", corrections);
  std::string json;
  if (!kx::host::ReadAnswerJson(0, text, corrections, &json)) return false;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(json.data(), json.data() + json.size(), &value, &errors)) return false;
  *name = value["result"]["Name"].asString();
  return true;
}

const std::string kJou = "\x81\x5C";    // 乗
const std::string kHei = "\x95\x5C";    // 昞
const std::string kJouUtf8 = "\xE4\xB9\x97";
const std::string kHeiUtf8 = "\xE6\x98\x9E";

TEST(ResultJson, CharactersWithSecondByte0x5CInBothForms) {
  const std::vector<std::string> none;
  const std::vector<std::string> listed = {kJou};
  struct Case {
    const char* what;
    std::string written;  // the writer's bytes of the name
    std::vector<std::string> corrections;
    std::string name;
  };
  const Case cases[] = {
      {"not listed", kJou + "\\", none, kJouUtf8},
      {"listed", kJou + "\\", listed, kJouUtf8},
      {"then a backslash", kJou + "\\\\\\", none, kJouUtf8 + "\\"},
      {"listed, then a backslash", kJou + "\\\\\\", listed, kJouUtf8 + "\\"},
      // Either gives the bytes 81 5C 5C 6E: "n" behind the writer's escape,
      // or a line feed's escape behind the bare character.
      {"then n", kJou + "\\n", none, kJouUtf8 + "n"},
      {"listed, then a line feed", kJou + "\\\\n", listed, kJouUtf8 + "\n"},
      {"one listed, one not", kJou + "\\" + kHei + "\\", listed, kJouUtf8 + kHeiUtf8},
      {"both listed", kJou + "\\" + kHei + "\\", {kJou, kJou + kHei}, kJouUtf8 + kHeiUtf8},
      {"ASCII and escapes", "a\\\"b\\u001B", none, "a\"b\x1B"},
  };
  for (const Case& c : cases) {
    std::string name;
    ASSERT_TRUE(NameOf(c.written, c.corrections, &name)) << c.what;
    EXPECT_EQ(name, c.name) << c.what;
  }
}

TEST(ResultJson, TextsThatAreNotResultTexts) {
  std::string json;
  for (const std::string text : {std::string(""), std::string("{\"Name\":\"x"),
                                 std::string("[1]\n"), std::string("{\"a\":1}x"),
                                 std::string("{\xB0\xA1:1}")}) {
    EXPECT_FALSE(kx::host::ReadAnswerJson(0, text, {}, &json)) << text;
  }
}

TEST(ResultJson, AnswerMembers) {
  std::string json;
  ASSERT_TRUE(kx::host::ReadAnswerJson(-999, "{\"Success\":false,\"errcode\":-999}\n", {}, &json));
  EXPECT_EQ(json, "{\"rc\":-999,\"result\":{\"Success\":false,\"errcode\":-999}}");
  EXPECT_EQ(kx::host::TestConnectAnswerJson(-997), "{\"rc\":-997}");
  EXPECT_EQ(kx::host::ErrorJson("a \"b\""), "{\"error\":\"a \\\"b\\\"\"}");
}

}  // namespace
