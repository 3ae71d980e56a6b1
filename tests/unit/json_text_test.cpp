// The exact bytes of the result text.
#include <gtest/gtest.h>

#include "text/json_text.h"

namespace {

std::string Compact(const Json::Value& v) {
  std::string text;
  kx::AppendCompactJson(v, &text);
  return text;
}

TEST(JsonText, MembersInByteOrderOfTheirNames) {
  Json::Value doc(Json::objectValue);
  doc["errcode"] = -998;
  doc["Success"] = false;
  doc["Message"] = "m";
  doc["ab"] = 1;
  doc["a"] = 2;
  doc["\xB0\xA1"] = 3;  // a GBK name sorts after every ASCII name
  doc["Z"] = 4;
  EXPECT_EQ(Compact(doc),
            "{\"Message\":\"m\",\"Success\":false,\"Z\":4,\"a\":2,\"ab\":1,"
            "\"errcode\":-998,\"\xB0\xA1\":3}");
}

TEST(JsonText, SuccessAloneIsSeventeenBytesWithTheLineFeed) {
  Json::Value doc(Json::objectValue);
  doc["Success"] = true;
  const std::string text = kx::WriteResultText(doc, {});
  EXPECT_EQ(text, "{\"Success\":true}\n");
  EXPECT_EQ(text.size(), 17u);
}

TEST(JsonText, StringBytesAreEscapedByTheTable) {
  struct Case {
    std::string value;
    std::string written;
  };
  const Case cases[] = {
      {"\"", "\"\\\"\""},
      {"\\", "\"\\\\\""},
      {"/", "\"/\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {"\x01", "\"\\u0001\""},
      {"\x1b\x1f", "\"\\u001B\\u001F\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"\x7f ~", "\"\x7f ~\""},
      // GBK bytes, whatever UTF-8 would make of them, stay as they are.
      {"\xBC\xD3\xD4\xD8\xFF\x80", "\"\xBC\xD3\xD4\xD8\xFF\x80\""},
      {"\x81\x5C", "\"\x81\\\\\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compact(Json::Value(c.value)), c.written) << c.value;
  }
}

// A text copied unconverted (a driver's message) can hold a lead byte that
// begins no GBK character; a GBK reader would take it with the next byte,
// the writer's escape or the closing quote among them. It becomes '?'.
TEST(JsonText, LeadBytesWithoutASecondByteBecomeQuestionMarks) {
  struct Case {
    std::string value;
    std::string written;
  };
  const Case cases[] = {
      {"\xB0\"", "\"?\\\"\""},
      {"\xB0", "\"?\""},
      {"a\xB0\x01", "\"a?\\u0001\""},
      {"\xB0\n", "\"?\\n\""},
      {"\xB0\x30\xB0\x7F\xB0\xFF", "\"?0?\x7F?\xFF\""},
      // Valid pairs: second bytes 0x40..0x7E and 0x80..0xFE, 0x5C escaped.
      {"\xB0\x40\xB0\x7E\xB0\x80\xB0\xFE", "\"\xB0\x40\xB0\x7E\xB0\x80\xB0\xFE\""},
      {"\xB0\\\"", "\"\xB0\\\\\\\"\""},
      // Characters are taken from the start: 81 81, then a lone 81.
      {"\x81\x81\x81", "\"\x81\x81?\""},
      {"\xFF\x81\x40\x80", "\"\xFF\x81\x40\x80\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compact(Json::Value(c.value)), c.written) << c.value;
  }
}

TEST(JsonText, ScalarsAndNesting) {
  Json::Value doc(Json::objectValue);
  doc["i"] = -2147483647 - 1;
  doc["n"] = Json::Value();
  doc["b"] = true;
  doc["a"][0] = 1;
  doc["a"][1] = "x";
  doc["o"]["k"] = false;
  EXPECT_EQ(Compact(doc),
            "{\"a\":[1,\"x\"],\"b\":true,\"i\":-2147483648,\"n\":null,\"o\":{\"k\":false}}");
}

}  // namespace
