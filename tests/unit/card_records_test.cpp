// Splitting driver records and mapping them to document members.
#include <gtest/gtest.h>

#include "drivers/card_records.h"

namespace {

using Fields = std::vector<std::wstring>;

TEST(SplitFields, CutsAtEverySeparator) {
  struct Case {
    std::wstring text;
    Fields fields;
  };
  const Case cases[] = {
      {L"a", {L"a"}},
      {L"a|b", {L"a", L"b"}},
      {L"a||b", {L"a", L"", L"b"}},
      {L"a|", {L"a", L""}},
      {L"|", {L"", L""}},
      {L"|a", {L"", L"a"}},
      {L"||", {L"", L"", L""}},
  };
  for (const Case& c : cases) {
    // The old entry must vanish: a successful split replaces the list instead of appending to it.
    Fields fields = {L"stale"};
    EXPECT_EQ(kx::SplitFields(c.text, L'|', &fields), 0);
    EXPECT_EQ(fields, c.fields);
  }
}

// Unlike "|", which gives two empty fields, empty text is reported as -1 and the caller's list
// keeps its contents.
TEST(SplitFields, EmptyTextLeavesTheListAlone) {
  Fields fields = {L"kept"};
  EXPECT_EQ(kx::SplitFields(L"", L'|', &fields), -1);
  EXPECT_EQ(fields, Fields{L"kept"});
}

// In record order: the index here is the field's position in the driver's record, which the loop
// below relies on.
const char* const kCardMembers[] = {"QHDM",    "IDNum",          "CardNum",
                                    "CardIDCode", "Name",        "ATR",
                                    "Version", "ValidStartDate", "ReValidEndDatesult",
                                    "PSAM_SN", "TerminalsNum"};

TEST(FillCardInfo, ElevenFieldsBecomeTwelveStringsAndCanOpen) {
  Json::Value doc(Json::objectValue);
  EXPECT_TRUE(kx::FillCardInfo("f0|f1|f2|f3|f4|f5|f6|f7|f8|f9|f10|extra", &doc));
  for (int i = 0; i < 11; ++i) EXPECT_EQ(doc[kCardMembers[i]], "f" + std::to_string(i));
  EXPECT_EQ(doc["SSNum"], "f1");
  EXPECT_EQ(doc["CanOpen"], true);
  // Eleven named members plus SSNum, a second copy of field 1, and CanOpen make 13.
  EXPECT_EQ(doc.size(), 13u);  // the twelfth field is ignored
}

TEST(FillCardInfo, MissingAndEmptyFieldsGiveEmptyStrings) {
  // Short records still produce the full set of members, so readers of the document need no
  // presence check.
  for (const std::string record : {"", "only", "a||c"}) {
    Json::Value doc(Json::objectValue);
    kx::FillCardInfo(record, &doc);
    EXPECT_EQ(doc.size(), 13u) << record;
    EXPECT_TRUE(doc["TerminalsNum"].isString());
    EXPECT_EQ(doc["TerminalsNum"], "");
    EXPECT_EQ(doc["CanOpen"], true);
  }
  Json::Value doc(Json::objectValue);
  kx::FillCardInfo("a||c", &doc);
  EXPECT_EQ(doc["IDNum"], "");
  // The empty middle field keeps its place; were it skipped, "c" would land in IDNum.
  EXPECT_EQ(doc["CardNum"], "c");
}

TEST(FillCardInfo, DoubleByteCharacterWithSeparatorByteStaysWhole) {
  // 81 7C is one GBK character whose second byte is '|'.
  Json::Value doc(Json::objectValue);
  // A cut at each 7C byte would end the name after 81 and leave an empty field, so ATR would come
  // out empty and "atr" would move on to Version.
  kx::FillCardInfo("q|id|cn|cid|\xD5\xC5\x81\x7C|atr", &doc);
  EXPECT_EQ(doc["Name"], "\xD5\xC5\x81\x7C");
  EXPECT_EQ(doc["ATR"], "atr");
}

TEST(FillStep1Info, NinthFieldIsSbzdhOnlyWhenPresent) {
  const char* const members[] = {"QHDM",      "ATR",            "ALGMark",    "CardIDCode",
                                 "InDivisor", "InIdentifyInfo", "OutDivisor", "OutIdentifyInfo"};
  Json::Value eight(Json::objectValue);
  kx::FillStep1Info("s0|s1|s2|s3|s4|s5|s6|s7", &eight);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(eight[members[i]], "s" + std::to_string(i));
  EXPECT_FALSE(eight.isMember("SBZDH"));
  EXPECT_EQ(eight["CanOpen"], true);

  Json::Value nine(Json::objectValue);
  kx::FillStep1Info("s0|s1|s2|s3|s4|s5|s6|s7|s8|s9", &nine);
  EXPECT_EQ(nine["SBZDH"], "s8");
  // Eight members, SBZDH and CanOpen make 10; the tenth field, "s9", is dropped.
  EXPECT_EQ(nine.size(), 10u);
}

// Both fills go into one document, as in a two-step read. QHDM, ATR and CardIDCode occur in both
// records and take the later value, while members known only to the first step survive.
TEST(FillCardInfo, SecondRecordReplacesSharedMembersOnly) {
  Json::Value doc(Json::objectValue);
  kx::FillStep1Info("q1|atr1|alg|cid1|in|inid|out|outid", &doc);
  kx::FillCardInfo("q2|id|cn|cid2|name|atr2|v|s|e|psam|term", &doc);
  EXPECT_EQ(doc["QHDM"], "q2");
  EXPECT_EQ(doc["ATR"], "atr2");
  EXPECT_EQ(doc["CardIDCode"], "cid2");
  EXPECT_EQ(doc["ALGMark"], "alg");
  EXPECT_EQ(doc["OutIdentifyInfo"], "outid");
}

TEST(DriverText, NeverReadsPastTheBuffer) {
  // Filled to the last byte with no NUL, so the length has to come from the array's size; a plain
  // C string read would run past the end.
  char full[1024];
  std::fill(std::begin(full), std::end(full), 'x');
  EXPECT_EQ(kx::DriverText(full), std::string(1024, 'x'));
  char shorter[1024] = "abc";
  EXPECT_EQ(kx::DriverText(shorter), "abc");
}

}  // namespace
