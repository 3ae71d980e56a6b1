// KX_ReadCard in the encryption-machine mode: the two driver steps with the
// service between them, against hsmsim (the simulated service) and a
// scripted service whose answer text the first-step record carries.
#include <gtest/gtest.h>

#include <climits>

#include <json/reader.h>

#include <fstream>

#include "api/kxcard.h"
#include "tests/support/harness.h"
#include "tests/support/services.h"
#include "tests/support/lines.h"
#include "tests/support/messages.h"
#include "simulators/service/hsm_derivation.h"

namespace {

using kxtest::Case;
using kxtest::HsmConfig;
using kxtest::Lines;
using kxtest::OutputLines;
using kxtest::kDataError;
using kxtest::kErrorText;
using kxtest::kExchangeFailed;
using kxtest::kHsmOk;
using kxtest::kLoadFailed;
using kxtest::kRequestFailed;
using kxtest::kStep2Failed;

const std::string kMismatch = "simreader: result values do not match the first step";
using kxtest::HsmsimPort;
int MirrorPort() { return kxtest::FaultServerPort("mirror"); }
int ClosedPort() { return kxtest::FaultServerPort("closed"); }

// The basic read asks for the two steps; the first step has fields that
// name themselves (`step1` comes first: the first of two equal keys wins);
// the second step's card record wins where keys overlap.
std::string Reader(const std::string& step1 = "", const std::string& step2 = "",
                   int basic_code = -2202) {
  return "[ReadCardBas]\ncode=" + std::to_string(basic_code) +
         "\ntext=go on\n[Step1]\n" + step1 +
         "QHDM=q1\nATR=atr1\nALGMark=alg\nCardIDCode=cid1\n"
         "InDivisor=in-div\nInIdentifyInfo=in-id\nOutDivisor=out-div\nOutIdentifyInfo=out-id\n"
         "SBZDH=sb\n" +
         "[Step2]\nrecord=q2|id|cn|cid2|\xD5\xC5\xC8\xFD|atr2|v|s|e|psam|term\n" + step2;
}

Json::Value Parse(const std::string& text) {
  Json::Value document;
  Json::Reader reader;
  EXPECT_TRUE(reader.parse(text, document)) << text;
  return document;
}

// The lines after the configuration's six.
Lines ExchangeLines(const std::string& output) {
  const Lines lines = OutputLines(output);
  return lines.size() > 6 ? Lines(lines.begin() + 6, lines.end()) : Lines();
}

// The exact text of a failure after the first step: its members, the frame.
std::string FailureAfterFirstStep(const std::string& message, int code,
                                  const std::string& qhdm = "q1") {
  return "{\"ALGMark\":\"alg\",\"ATR\":\"atr1\",\"CanOpen\":true,\"CardIDCode\":\"cid1\","
         "\"InDivisor\":\"in-div\",\"InIdentifyInfo\":\"in-id\",\"Message\":\"" + message +
         "\",\"OutDivisor\":\"out-div\",\"OutIdentifyInfo\":\"out-id\",\"QHDM\":\"" + qhdm +
         "\",\"SBZDH\":\"sb\",\"Success\":false,\"errcode\":" + std::to_string(code) + "}\n";
}

// The exact text of the two-step success: the first step's own members, the
// second step's card.
const std::string kSuccessText =
    "{\"ALGMark\":\"alg\",\"ATR\":\"atr2\",\"CanOpen\":true,\"CardIDCode\":\"cid2\","
    "\"CardNum\":\"cn\",\"IDNum\":\"id\",\"InDivisor\":\"in-div\",\"InIdentifyInfo\":\"in-id\","
    "\"Message\":\"" + kHsmOk + "\",\"Name\":\"\xD5\xC5\xC8\xFD\",\"OutDivisor\":\"out-div\","
    "\"OutIdentifyInfo\":\"out-id\",\"PSAM_SN\":\"psam\",\"QHDM\":\"q2\","
    "\"ReValidEndDatesult\":\"e\",\"SBZDH\":\"sb\",\"SSNum\":\"id\",\"Success\":true,"
    "\"TerminalsNum\":\"term\",\"ValidStartDate\":\"s\",\"Version\":\"v\"}\n";

class HsmRead : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(HsmsimPort(), 0) << "hsmsim is not running";
    ASSERT_GT(MirrorPort(), 0) << "the scripted service is not running";
  }
};

TEST_F(HsmRead, TwoStepsWithTheSimulatedService) {
  Case c("hsm_success");
  c.Drivers({1, 2, 3, 4, 5}).Config(HsmConfig(HsmsimPort())).Reader("3", Reader());
  const auto r = c.ReadCard();
  ASSERT_TRUE(r.loaded);
  EXPECT_EQ(r.code, 0) << r.text;
  // The second step's record replaces what both records have.
  EXPECT_EQ(r.text, kSuccessText);

  const std::string r1 = kx::sim::DeriveHsmResult("in-div", "in-id");
  const std::string r2 = kx::sim::DeriveHsmResult("out-div", "out-id");
  EXPECT_EQ(c.Log(), (Lines{"load 3", "iReadCardBas 3 3", "iReadCardBas_HSM_Step1 3 3",
                            "iReadCardBas_HSM_Step2 3 " + r1 + "|" + r2 + "|", "unload 3"}));
  // Exchange code, answer text, return code, the two result values, the
  // return text.
  const Lines lines = ExchangeLines(r.output);
  ASSERT_EQ(lines.size(), 6u) << r.output;
  EXPECT_EQ(lines[0], "0");
  EXPECT_NE(lines[1].find("<RETCODE>1</RETCODE>"), std::string::npos) << lines[1];
  EXPECT_EQ(Lines(lines.begin() + 2, lines.end()), (Lines{"1", r1, r2, "ok"}));
}

// Both steps write 1100 bytes into their 1024-byte buffers: the read is
// what it would be, nothing is harmed.
TEST_F(HsmRead, StepsThatWritePastTheirBuffersHarmNothing) {
  Case c("hsm_overrun");
  c.Drivers({3}).Config(HsmConfig(HsmsimPort()))
      .Reader("3", Reader("overrun=1100\n", "overrun=1100\n"));
  const auto r = c.ReadCard();
  EXPECT_EQ(r.code, 0) << r.text;
  EXPECT_EQ(r.text, kSuccessText);
}

TEST_F(HsmRead, EveryContinuationCodeLeadsToTheTwoSteps) {
  for (int code : {-24, -2201, -2202, -2203, -27272}) {
    SCOPED_TRACE(code);
    Case c("hsm_continuation_" + std::to_string(-code));
    c.Drivers({3}).Config(HsmConfig(HsmsimPort())).Reader("3", Reader("", "", code));
    EXPECT_EQ(c.ReadCard().code, 0);
  }
}

TEST_F(HsmRead, EmptyDivisorsGiveEmptyResultValues) {
  struct Scenario {
    const char* name;
    std::string step1;
    bool in, out;
  };
  const Scenario scenarios[] = {
      {"in", "InDivisor=\n", false, true},
      {"both", "InDivisor=\nOutDivisor=\nSBZDH=0\n", false, false},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    Case c(std::string("hsm_empty_divisor_") + s.name);
    c.Drivers({3}).Config(HsmConfig(HsmsimPort())).Reader("3", Reader(s.step1));
    const auto r = c.ReadCard();
    EXPECT_EQ(r.code, 0) << r.text;
    const std::string r1 = s.in ? kx::sim::DeriveHsmResult("in-div", "in-id") : "";
    const std::string r2 = s.out ? kx::sim::DeriveHsmResult("out-div", "out-id") : "";
    const Lines log = c.Log();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[3], "iReadCardBas_HSM_Step2 3 " + r1 + "|" + r2 + "|");
    // Without a ninth field there is no SBZDH member.
    EXPECT_EQ(Parse(r.text).isMember("SBZDH"), s.out);
  }
}

TEST_F(HsmRead, FirstStepFailureIsADriverFailure) {
  Case c("hsm_step1_failure");
  c.Drivers({3}).Config(HsmConfig(HsmsimPort())).Reader("3", Reader("code=-7\ntext=no step\n"));
  const auto r = c.ReadCard();
  EXPECT_EQ(r.code, -7);
  EXPECT_EQ(r.text, "{\"Message\":\"no step\",\"Success\":false,\"errcode\":-7}\n");
  EXPECT_EQ(c.Log(), (Lines{"load 3", "iReadCardBas 3 3", "iReadCardBas_HSM_Step1 3 3", "unload 3"}));
}

// A driver that could not finish the read is refused before the service
// does its work: no exchange, no exchange lines.
TEST_F(HsmRead, DriverWithoutTheSecondStepIsRefusedBeforeTheService) {
  Case c("hsm_no_second_step");
  c.Drivers({3}, kxtest::DriverSet::WithoutSecondStep)
      .Config(HsmConfig(HsmsimPort()))
      .Reader("3", Reader());
  ::testing::internal::CaptureStderr();
  const auto r = c.ReadCard();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.code, -998);
  EXPECT_EQ(r.text, FailureAfterFirstStep(kLoadFailed, -998));
  EXPECT_EQ(ExchangeLines(r.output), Lines{});
  EXPECT_NE(errors.find("no entry point iReadCardBas_HSM_Step2"), std::string::npos) << errors;
  EXPECT_EQ(c.Log(), (Lines{"load 3", "iReadCardBas 3 3", "iReadCardBas_HSM_Step1 3 3", "unload 3"}));
}

TEST_F(HsmRead, UnreachableServiceIsARequestFailureWithTheFirstStepKept) {
  struct Scenario {
    const char* name;
    std::string config;
  };
  const Scenario scenarios[] = {
      {"closed_port", HsmConfig(ClosedPort())},
      {"empty_host", HsmConfig(ClosedPort(), 5, "")},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    Case c(std::string("hsm_unreachable_") + s.name);
    c.Drivers({3}).Config(s.config).Reader("3", Reader());
    ::testing::internal::CaptureStderr();
    const auto r = c.ReadCard();
    const std::string faults = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.code, 28 - 40000);
    EXPECT_EQ(r.text, FailureAfterFirstStep(kRequestFailed + kExchangeFailed + "28", -39972));
    EXPECT_EQ(ExchangeLines(r.output), (Lines{"28", kExchangeFailed + "28"}));
    // One description per failed attempt.
    size_t descriptions = 0;
    for (size_t p = faults.find("Detail:"); p != std::string::npos; p = faults.find("Detail:", p + 1))
      ++descriptions;
    EXPECT_EQ(descriptions, 2u) << faults;
    EXPECT_EQ(c.Log().back(), "unload 3");
  }
}

// The scripted service answers with the text that the first step's QHDM
// field carries.
TEST_F(HsmRead, ServiceAnswersAreJudgedByTheirReturnCode) {
  struct Scripted {
    const char* name;
    std::string answer;
    int code;
    std::string message;
  };
  const Scripted cases[] = {
      {"zero", "<ROOT><RETCODE>0</RETCODE><RETTEXT>refused</RETTEXT></ROOT>", -30000,
       kDataError + "0" + kErrorText + "refused"},
      {"minus_one", "<RETCODE>-1</RETCODE><RETTEXT>\xBE\xDC\xBE\xF8</RETTEXT>", -30001,
       kDataError + "-1" + kErrorText + "\xBE\xDC\xBE\xF8"},
      // Characters of the user-defined areas and FE50-FEA0 make the way to
      // the service and back (private-use code points) in both builds.
      {"rare_characters", "<RETCODE>-1</RETCODE><RETTEXT>\xAA\xA1\xF8\xA1\xFE\x50</RETTEXT>",
       -30001, kDataError + "-1" + kErrorText + "\xAA\xA1\xF8\xA1\xFE\x50"},
      // The text is quoted as received, the blank included.
      {"blank_seven", "<RETCODE> 7</RETCODE>", 7 - 30000, kDataError + " 7" + kErrorText},
      {"no_number", "<RETCODE>x</RETCODE><RETTEXT>t</RETTEXT>", -30000,
       kDataError + "x" + kErrorText + "t"},
      {"no_tags", "nothing tagged", -30000, kDataError + kErrorText},
      {"no_closing_tag", "<RETCODE>1<RETTEXT>t</RETTEXT>", -30000, kDataError + kErrorText + "t"},
      // A failure never reads as success: a computed code that is not
      // negative is -30000, one below the int range INT_MIN; the message
      // quotes the service.
      {"below_base", "<RETCODE>29999</RETCODE><RETTEXT>t</RETTEXT>", -1,
       kDataError + "29999" + kErrorText + "t"},
      {"base", "<RETCODE>30000</RETCODE><RETTEXT>t</RETTEXT>", -30000,
       kDataError + "30000" + kErrorText + "t"},
      {"above_base", "<RETCODE>30001</RETCODE>", -30000, kDataError + "30001" + kErrorText},
      {"int_max", "<RETCODE>2147483647</RETCODE>", -30000, kDataError + "2147483647" + kErrorText},
      {"beyond_int", "<RETCODE>99999999999</RETCODE>", -30000,
       kDataError + "99999999999" + kErrorText},
      {"int_min", "<RETCODE>-2147483648</RETCODE>", INT_MIN,
       kDataError + "-2147483648" + kErrorText},
      {"below_int", "<RETCODE>-99999999999</RETCODE>", INT_MIN,
       kDataError + "-99999999999" + kErrorText},
  };
  for (const Scripted& s : cases) {
    SCOPED_TRACE(s.name);
    Case c(std::string("hsm_scripted_") + s.name);
    c.Drivers({3}).Config(HsmConfig(MirrorPort())).Reader("3", Reader("QHDM=" + s.answer + "\n"));
    const auto r = c.ReadCard();
    EXPECT_EQ(r.code, s.code);
    EXPECT_EQ(r.text, FailureAfterFirstStep(s.message, s.code, s.answer));
    const Lines lines = ExchangeLines(r.output);
    ASSERT_GE(lines.size(), 3u) << r.output;
    EXPECT_EQ(lines[0], "0");
    EXPECT_EQ(lines[1], s.answer);
  }
}

TEST_F(HsmRead, ReturnCodesThatReadAsOneLeadToTheSecondStep) {
  struct Scripted {
    const char* name;
    std::string answer;
    std::string step2_input;
  };
  const std::string thirty_two(32, '7');
  const Scripted cases[] = {
      {"leading_zero", "<RETCODE>01</RETCODE><RESULT1>" + thirty_two + "<RESULT2>" + thirty_two,
       thirty_two + "|" + thirty_two + "|"},
      {"blanks", "<RETCODE>  1</RETCODE><RESULT2>" + thirty_two, "|" + thirty_two + "|"},
      // A short value runs on into its closing tag and what follows.
      {"letters", "<RETCODE>1abc</RETCODE><RESULT1>short</RESULT1><RESULT2>x</RESULT2>",
       "short</RESULT1><RESULT2>x</RESUL|x</RESULT2>|"},
  };
  for (const Scripted& s : cases) {
    SCOPED_TRACE(s.name);
    Case c(std::string("hsm_as_one_") + s.name);
    // The second step takes whatever result values it is given.
    c.Drivers({3}).Config(HsmConfig(MirrorPort())).Reader(
        "3", Reader("QHDM=" + s.answer + "\n", "check=0\n"));
    const auto r = c.ReadCard();
    EXPECT_EQ(r.code, 0) << r.text;
    EXPECT_EQ(r.text, kSuccessText);
    const Lines log = c.Log();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[3], "iReadCardBas_HSM_Step2 3 " + s.step2_input);
  }
}

TEST_F(HsmRead, ResultValuesThatAreNotTheServicesFailTheSecondStep) {
  Case c("hsm_mismatch");
  const std::string answer = "<RETCODE>1</RETCODE><RESULT1>wrong</RESULT1>";
  c.Drivers({3}).Config(HsmConfig(MirrorPort())).Reader("3", Reader("QHDM=" + answer + "\n"));
  const auto r = c.ReadCard();
  EXPECT_EQ(r.code, -2301);
  EXPECT_EQ(r.text, FailureAfterFirstStep(kStep2Failed + kMismatch, -2301, answer));
}

TEST_F(HsmRead, SecondStepFailureKeepsTheFirstStep) {
  Case c("hsm_step2_failure");
  c.Drivers({3}).Config(HsmConfig(HsmsimPort())).Reader("3", Reader("", "code=-9\ntext=card moved\n"));
  const auto r = c.ReadCard();
  EXPECT_EQ(r.code, -9);
  EXPECT_EQ(r.text, FailureAfterFirstStep(kStep2Failed + "card moved", -9));
}

TEST_F(HsmRead, LongestTextFitsTheRecommendedBuffer) {
  // Both records put every byte they can into one member, each byte a
  // control character written as six (SBZDH, which the service never sees).
  const std::string step1 = "||||||||" + std::string(1015, '\x01');
  const std::string card = "|" + std::string(1013, '\x01') + std::string(9, '|');
  ASSERT_EQ(step1.size(), 1023u);
  ASSERT_EQ(card.size(), 1023u);
  Case c("hsm_longest");
  c.Drivers({3}).Config(HsmConfig(HsmsimPort())).Reader(
      "3", "[ReadCardBas]\ncode=-2202\n[Step1]\nrecord_hex=" + kxtest::Hex(step1) +
               "\n[Step2]\ncheck=0\nrecord_hex=" + kxtest::Hex(card) + "\n");
  const auto r = c.ReadCard();
  EXPECT_EQ(r.code, 0) << r.text.substr(0, 200);
  EXPECT_GT(r.text.size(), (2u * 1013 + 1015) * 6);
  EXPECT_LT(r.text.size() + 1, static_cast<size_t>(KX_RESULT_BUFFER_SIZE));
}

}  // namespace
