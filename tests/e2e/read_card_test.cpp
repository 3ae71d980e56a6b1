// KX_ReadCard from configuration to outcome: every fixed outcome, driver
// failures, the choice of driver, the diagnostic lines.
#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "tests/support/lines.h"
#include "tests/support/messages.h"

namespace {

using kxtest::FailureText;
using kxtest::kCardSection;

using kxtest::Case;
using kxtest::PlainConfig;
using kxtest::Lines;
using kxtest::OutputLines;
using kxtest::kBadMode;
using kxtest::kConfigMissing;
using kxtest::kLoadFailed;
using kxtest::kNoReader;
using kxtest::kPsamOk;

// A card whose fields name themselves, so that the text shows each mapping.
const std::string kCardText =
    "{\"ATR\":\"atr\",\"CanOpen\":true,\"CardIDCode\":\"cid\",\"CardNum\":\"cn\","
    "\"IDNum\":\"id\",\"Message\":\"" + kPsamOk + "\",\"Name\":\"\xD5\xC5\xC8\xFD\","
    "\"PSAM_SN\":\"psam\",\"QHDM\":\"q\",\"ReValidEndDatesult\":\"end\",\"SSNum\":\"id\","
    "\"Success\":true,\"TerminalsNum\":\"term\",\"ValidStartDate\":\"start\","
    "\"Version\":\"ver\"}\n";

// Only type 3 has a reader here, so types 1 and 2 are each loaded, asked and unloaded before the
// next is tried. The log shows a single iReadCardBas for type 3: the answer that ends the probe is
// also the card data returned, with no second read.
TEST(ReadCard, PlainProbeReadsTheCardOfTheFirstAnsweringType) {
  Case c("plain_probe");
  c.Drivers({1, 2, 3, 4, 5}).Config(PlainConfig()).Reader("3", kCardSection);
  const auto r = c.ReadCard();
  ASSERT_TRUE(r.loaded);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.text, kCardText);
  EXPECT_EQ(c.Log(), (Lines{"load 1", "iReadCardBas 1 3", "unload 1", "load 2",
                            "iReadCardBas 2 3", "unload 2", "load 3", "iReadCardBas 3 3",
                            "unload 3"}));

  // The configuration path and each value on a line of its own.
  const Lines out = OutputLines(r.output);
  // An assertion rather than an expectation, because out[0] and out.begin() + 1 below need the
  // lines to exist.
  ASSERT_EQ(out.size(), 6u) << r.output;
  const std::string prefix = "FullPath:";
  const std::string& full_path = out[0];
  EXPECT_EQ(full_path.compare(0, prefix.size(), prefix), 0) << full_path;
#ifdef _WIN32
  // The "./" stays in the printed path unnormalised, so on Windows only the separator before it is
  // a backslash.
  const std::string tail = "plain_probe\\./hsmconfig.ini";
#else
  const std::string tail = "plain_probe/./hsmconfig.ini";
#endif
  // The subtraction below is unsigned: with a shorter path it would wrap around and substr would
  // throw instead of reporting a failed check.
  ASSERT_GT(full_path.size(), tail.size());
  EXPECT_EQ(full_path.substr(full_path.size() - tail.size()), tail);
  EXPECT_EQ(Lines(out.begin() + 1, out.end()),
            (Lines{"0", "127.0.0.1", "9006",
                   "http://127.0.0.1:9006/WebServiceTz/services/callBusiness", "0"}));
}

// Checks the order of the steps as well as the codes. An empty log means the call gave up before
// loading any driver, while the -996 rows show that the mode is judged only after a driver has
// been loaded, asked and unloaded.
TEST(ReadCard, FixedOutcomes) {
  struct Scenario {
    const char* name;
    std::vector<int> drivers;
    std::string config;  // "" leaves the file out
    std::string types;
    int code;
    std::string message;
    Lines log;
  };
  const std::string hsm_x = "[Server]\nHSM=x\n[device]\nsearch=0\n";
  // In type1_missing the probe ends at the absent first file, although type 2 is installed and has
  // a reader. A configured type that is unusable or not installed gives -998 without falling back
  // to probing. In mode_00 the value "00" is rejected, so it is not taken as the number 0.
  const Scenario scenarios[] = {
      {"no_config", {1, 2, 3, 4, 5}, "", "3", -999, kConfigMissing, {}},
      {"type1_missing", {2, 3, 4, 5}, PlainConfig(), "2", -998, kLoadFailed, {}},
      {"no_reader", {1, 2, 3, 4, 5}, PlainConfig(), "", -997, kNoReader,
       {"load 1", "iReadCardBas 1 3", "unload 1", "load 2", "iReadCardBas 2 3", "unload 2",
        "load 3", "iReadCardBas 3 3", "unload 3", "load 4", "iReadCardBas 4 3", "unload 4",
        "load 5", "iReadCardBas 5 3", "unload 5"}},
      {"configured_9", {1, 2, 3, 4, 5}, PlainConfig("9"), "3", -998, kLoadFailed, {}},
      {"configured_letters", {1, 2, 3, 4, 5}, PlainConfig("abc"), "3", -998, kLoadFailed, {}},
      {"configured_empty", {1, 2, 3, 4, 5}, PlainConfig(""), "3", -998, kLoadFailed, {}},
      {"configured_file_missing", {1, 2, 4, 5}, PlainConfig("3"), "3", -998, kLoadFailed, {}},
      {"config_empty_file", {1, 2, 3, 4, 5}, std::string("\n"), "3", -998, kLoadFailed, {}},
      {"mode_x", {1, 2, 3, 4, 5}, hsm_x, "1", -996, kBadMode,
       {"load 1", "iReadCardBas 1 3", "unload 1"}},
      {"mode_missing", {1, 2, 3, 4, 5}, "[device]\nsearch=2\n", "2", -996, kBadMode,
       {"load 2", "iReadCardBas 2 3", "unload 2"}},
      {"mode_00", {1, 2, 3, 4, 5}, "[Server]\nHSM=00\n[device]\nsearch=1\n", "1", -996,
       kBadMode, {"load 1", "iReadCardBas 1 3", "unload 1"}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    Case c(s.name);
    c.Reader(s.types);
    // Each call adds one type to those already installed, so the gaps in a scenario's list become
    // missing driver files.
    for (int type : s.drivers) c.Drivers({type});
    // Since "" means no file at all, config_empty_file uses a single newline to get a file that
    // exists but holds no values.
    if (!s.config.empty()) c.Config(s.config);
    const auto r = c.ReadCard();
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(r.code, s.code);
    EXPECT_EQ(r.text, FailureText(s.code, s.message));
    EXPECT_EQ(c.Log(), s.log);
  }
}

// The path is printed even when nothing can be read from it, whereas the five value lines appear
// only when the file is there.
TEST(ReadCard, MissingConfigurationPrintsOnlyThePath) {
  Case c("no_config_output");
  c.Drivers({1, 2, 3, 4, 5}).Reader("3");
  const auto r = c.ReadCard();
  const Lines out = OutputLines(r.output);
  ASSERT_EQ(out.size(), 1u) << r.output;
  // Searching backwards from position 0 can match only at the very start, so 0 means the line
  // begins with the prefix.
  EXPECT_EQ(out[0].rfind("FullPath:", 0), 0u);
}

TEST(ReadCard, DriverFailuresCarryTheDriversCodeAndText) {
  struct Scenario {
    const char* name;
    std::string config;
    std::string types;
    std::string reader_sections;
    int code;
    std::string message;
    Lines log;
  };
  // The letter k needs no escaping, so 1024 bytes from the driver must give exactly 1024 in the
  // message.
  const std::string one_kilobyte(1024, 'k');
  const Scenario scenarios[] = {
      // Probing ends at the first type that answers anything but -11.
      {"probe_failure_code", PlainConfig(), "2",
       "[ReadCardBas.2]\ncode=-5\ntext=reader busy\n", -5, "reader busy",
       {"load 1", "iReadCardBas 1 3", "unload 1", "load 2", "iReadCardBas 2 3", "unload 2"}},
      // A configured type is the only one touched; -11 is then a failure.
      {"configured_no_reader", PlainConfig("3"), "1", "", -11, "",
       {"load 3", "iReadCardBas 3 3", "unload 3"}},
      {"configured_4", PlainConfig("4"), "4", "[ReadCardBas]\ncode=-7\ntext=x\n", -7, "x",
       {"load 4", "iReadCardBas 4 3", "unload 4"}},
      // Control bytes are escaped; GBK bytes pass unchanged.
      {"text_bytes", PlainConfig("1"), "1",
       "[ReadCardBas]\ncode=-3\ntext_hex=01BFA822\n", -3, "\\u0001\xBF\xA8\\\"",
       {"load 1", "iReadCardBas 1 3", "unload 1"}},
      // 1024 bytes without a NUL: the whole buffer and not a byte beyond.
      {"text_fills_buffer", PlainConfig("1"), "1",
       "[ReadCardBas]\ncode=-4\ntext_hex=" + kxtest::Hex(one_kilobyte) + "\n", -4, one_kilobyte,
       {"load 1", "iReadCardBas 1 3", "unload 1"}},
      // The plain mode treats continuation codes like any failure.
      {"plain_continuation", PlainConfig("5"), "5", "[ReadCardBas]\ncode=-2202\ntext=go on\n",
       -2202, "go on", {"load 5", "iReadCardBas 5 3", "unload 5"}},
      // The encryption-machine mode with a code that is not a continuation.
      {"hsm_not_continuation", "[Server]\nHSM=1\n[device]\nsearch=3\n", "3",
       "[ReadCardBas]\ncode=-2204\ntext=stop\n", -2204, "stop",
       {"load 3", "iReadCardBas 3 3", "unload 3"}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    Case c(s.name);
    // All five drivers are installed in every scenario, so the log alone shows which ones the call
    // chose to touch.
    c.Drivers({1, 2, 3, 4, 5}).Config(s.config).Reader(s.types, s.reader_sections);
    const auto r = c.ReadCard();
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(r.code, s.code);
    EXPECT_EQ(r.text, FailureText(s.code, s.message));
    EXPECT_EQ(c.Log(), s.log);
  }
}

// HostName and Port are empty, so a request to the service could not succeed. Code 0 with the full
// card text therefore shows that a basic read returning 0 ends the call even with HSM=1.
TEST(ReadCard, EncryptionMachineModeWithAFinishedBasicReadNeedsNoService) {
  Case c("hsm_basic_ok");
  c.Drivers({1, 2, 3, 4, 5})
      .Config("[Server]\nHSM=1\nHostName=\nPort=\n[device]\nsearch=0\n")
      .Reader("3", kCardSection);
  const auto r = c.ReadCard();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.text, kCardText);
  EXPECT_TRUE(c.DriversBalanced());
}

// Every type is given a reader, so the missing function is the only reason left for the failure. A
// search of 0 takes the probing path and 2 the configured one.
TEST(ReadCard, DriverWithoutBasicReadIsALoadFailure) {
  for (const std::string search : {"0", "2"}) {
    SCOPED_TRACE(search);
    Case c("without_basic_read_" + search);
    c.Drivers({1, 2, 3, 4, 5}, kxtest::DriverSet::WithoutBasicRead)
        .Config(PlainConfig(search))
        .Reader("1,2,3,4,5");
    const auto r = c.ReadCard();
    EXPECT_EQ(r.code, -998);
    EXPECT_EQ(r.text, FailureText(-998, kLoadFailed));
    // The driver is unloaded although it was never asked for a card, and the probe stops at type 1
    // instead of trying type 2.
    const Lines first = search == "0" ? Lines{"load 1", "unload 1"} : Lines{"load 2", "unload 2"};
    EXPECT_EQ(c.Log(), first);
  }
}

TEST(ReadCard, WithoutBufferTheReadStillRunsAndReturnsItsCode) {
  Case c("null_out");
  c.Drivers({1, 2, 3, 4, 5}).Config(PlainConfig("3")).Reader("3", kCardSection);
  EXPECT_EQ(c.ReadCard(/*with_buffer=*/false).code, 0);
  // With no buffer there is no text to compare, so the log is the evidence that the driver was
  // really called.
  EXPECT_EQ(c.Log(), (Lines{"load 3", "iReadCardBas 3 3", "unload 3"}));
}

// The limit applies to each value read, not to the URL built from them: 300 characters of host are
// cut to 253, yet the URL comes to 7 + 253 + 2 + 35 = 297 characters and is printed whole.
TEST(ReadCard, ValuesAreCutAt253Characters) {
  Case c("long_values");
  const std::string host(300, 'h');
  c.Drivers({1, 2, 3, 4, 5})
      .Config("[Server]\nHSM=0\nHostName=" + host + "\nPort=1\n[device]\nsearch=3\n")
      .Reader("3");
  const Lines out = OutputLines(c.ReadCard().output);
  // Guards the indexes 2 and 4 below; the last line does not matter here, so five lines are
  // enough.
  ASSERT_GE(out.size(), 5u);
  EXPECT_EQ(out[2], std::string(253, 'h'));
  EXPECT_EQ(out[4], "http://" + std::string(253, 'h') + ":1/WebServiceTz/services/callBusiness");
}

}  // namespace
