// The optional log file of hosts without a console: the [Log] section of
// hsmconfig.ini or the environment variable KXCARD_LOG. Every diagnostic line
// of a call also lands in the file, stamped, the configuration values with
// their keys, and a closing line says how the call ended; Console=0 silences
// standard output and error; the file is renamed at its size limit; a log
// that cannot be written changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "api/kxcard.h"
#include "platform/platform.h"
#include "tests/support/harness.h"
#include "tests/support/messages.h"
#include "tests/support/services.h"
#include "tests/support/lines.h"

namespace {

using kxtest::kCardSection;

using kxtest::Case;
using kxtest::PlainConfig;
using kxtest::Lines;
using kxtest::OutputLines;

std::string FileBytes(const kxtest::fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct LogLine {
  std::string pid;
  unsigned long call = 0;
  std::string text;
};

// Reads "<digits>" at `p`, moving past them; empty when there are none.
std::string Digits(const std::string& line, size_t* p) {
  const size_t start = *p;
  while (*p < line.size() && line[*p] >= '0' && line[*p] <= '9') ++*p;
  return line.substr(start, *p - start);
}

// Each line: local time to the millisecond, [process id], #call number, text.
std::vector<LogLine> ReadLog(const kxtest::fs::path& file) {
  std::vector<LogLine> log;
  for (const std::string& line : OutputLines(FileBytes(file))) {
    // "YYYY-MM-DD hh:mm:ss.mmm": digits where the pattern has 'd'.
    static const char kTime[] = "dddd-dd-dd dd:dd:dd.ddd [";
    bool stamped = line.size() > sizeof kTime;
    for (size_t i = 0; stamped && i + 1 < sizeof kTime; ++i)
      stamped = kTime[i] == 'd' ? line[i] >= '0' && line[i] <= '9' : line[i] == kTime[i];
    size_t p = sizeof kTime - 1;
    LogLine l;
    if (stamped) l.pid = Digits(line, &p);
    stamped = stamped && !l.pid.empty() && line.compare(p, 3, "] #") == 0;
    p += 3;
    const std::string call = stamped ? Digits(line, &p) : "";
    stamped = stamped && !call.empty() && p < line.size() && line[p] == ' ';
    EXPECT_TRUE(stamped) << line;
    if (!stamped) continue;
    l.call = std::stoul(call);
    l.text = line.substr(p + 1);
    log.push_back(l);
  }
  return log;
}

struct Console {
  kxtest::CallResult result;
  std::string error;  // standard error
};

Console ReadWithConsole(Case& c) {
  ::testing::internal::CaptureStderr();
  Console console;
  console.result = c.ReadCard();
  console.error = ::testing::internal::GetCapturedStderr();
  return console;
}

std::string WithLog(std::string config, const std::string& settings) {
  return config + "[Log]\r\n" + settings;
}

// The closing line of a call as the log has it.
std::string Closing(const char* call, int code, const char* driver, const char* mode) {
  std::string line = std::string(call) + " end: code=" + std::to_string(code) + " driver=" + driver;
  if (mode != nullptr) line += std::string(" mode=") + mode;
  return line + " version=" KX_VERSION_STRING;
}

// The keys the log puts before the five values that the console shows bare
// after the "FullPath:" line.
const char* const kValueLabels[] = {"[Server] HSM=", "[Server] HostName=", "[Server] Port=",
                                    "endpoint URL=", "[device] search="};

// KXCARD_LOG for the life of one case; unset afterwards.
class LogVariable {
 public:
  explicit LogVariable(const std::string& path) { Set(path.c_str()); }
  ~LogVariable() { Set(""); }
  LogVariable(const LogVariable&) = delete;
  LogVariable& operator=(const LogVariable&) = delete;

 private:
  static void Set(const char* value) {
#ifdef _WIN32
    _putenv_s("KXCARD_LOG", value);
#else
    if (*value != '\0') setenv("KXCARD_LOG", value, 1); else unsetenv("KXCARD_LOG");
#endif
  }
};

// The same call with and without the log: the text and the code do not
// change, and the log holds every line that the console shows.
TEST(Log, HoldsEveryLineTheConsoleShows) {
  struct Scenario {
    const char* name;
    std::initializer_list<int> drivers;
    std::string config;
    const char* driver;  // in the closing line
    const char* mode;
    std::string reader = kCardSection;
  };
  const Scenario scenarios[] = {
      {"plain", {1, 2, 3, 4, 5}, PlainConfig(), "3", "plain"},
      // The -998 diagnostics name the file that did not load.
      {"driver_missing", {2, 3, 4, 5}, PlainConfig(), "none", "plain"},
      {"mode_missing", {1, 2, 3, 4, 5}, "[device]\r\nsearch=3\r\n", "3", "invalid"},
      // The descriptions of the two failed attempts of the exchange.
      {"service_closed", {3}, kxtest::HsmConfig(kxtest::FaultServerPort("closed"), 5), "3",
       "encryption-machine", kxtest::TwoStepReader()},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    Case plain(std::string("log_console_") + s.name);
    plain.Drivers(s.drivers).Config(s.config).Reader("3", s.reader);
    const Console console = ReadWithConsole(plain);

    Case logged(std::string("log_file_") + s.name);
    logged.Drivers(s.drivers).Config(WithLog(s.config, "File=kx.log\r\n")).Reader("3", s.reader);
    const Console with_log = ReadWithConsole(logged);
    EXPECT_EQ(with_log.result.code, console.result.code);
    EXPECT_EQ(with_log.result.text, console.result.text);
    // The console is unchanged apart from the configuration path it names.
    EXPECT_EQ(OutputLines(with_log.result.output).size(), OutputLines(console.result.output).size());
    EXPECT_EQ(with_log.error, console.error);

    // The console's lines, the values labelled, and the closing line.
    Lines expected = OutputLines(with_log.result.output);
    ASSERT_GE(expected.size(), 6u);
    for (size_t i = 0; i < 5; ++i) expected[i + 1] = kValueLabels[i] + expected[i + 1];
    for (const std::string& line : OutputLines(with_log.error)) expected.push_back(line);
    const std::string closing =
        Closing("KX_ReadCard", with_log.result.code, s.driver, s.mode);
    expected.push_back(closing);
    const auto log = ReadLog(logged.dir() / "kx.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().text, closing);
    Lines logged_lines;
    for (const LogLine& l : log) {
      // The exchange's log-only line per failed attempt on what the
      // transport did.
      if (l.text.compare(0, 16, "service attempt ") == 0) continue;
      logged_lines.push_back(l.text);
      EXPECT_EQ(l.pid, log.front().pid);
      EXPECT_EQ(l.call, 1u);
    }
    // For the log alone: the folder that a driver that did not load was
    // looked for in, and why.
    if (std::string(s.name) == "driver_missing")
      expected.push_back("SSCardDriver_MH_KX" + std::string(kx::os::kLibrarySuffix) +
                         ": searched " + (logged.dir() / "").make_preferred().string() +
                         ": file not there");
    // Standard output and standard error interleave in the log.
    std::sort(expected.begin(), expected.end());
    std::sort(logged_lines.begin(), logged_lines.end());
    EXPECT_EQ(logged_lines, expected);
  }
}

// A driver that does not load: the console line names the file and the
// system's error, as before; the log adds the folder searched and which
// kind of failure it is. KX_ReadCard and TestConnect alike.
TEST(Log, DriverFailuresNameTheFolderAndTheKind) {
  const std::string word_size = std::to_string(sizeof(void*) * 8);
  struct Scenario {
    const char* name;
    kxtest::DriverSet set;
    std::initializer_list<int> drivers;
    std::string console;  // in the console line
    std::string kind;
  };
  const Scenario scenarios[] = {
      {"file_missing", kxtest::DriverSet::Complete, {2, 3}, ": cannot load: ", "file not there"},
      {"needs_a_library", kxtest::DriverSet::NeedsLibrary, {1}, ": cannot load: ",
       "a library it needs is missing"},
      {"other_word_size", kxtest::DriverSet::OtherWordSize, {1}, ": cannot load: ",
       "not a " + word_size + "-bit library"},
      {"no_basic_read", kxtest::DriverSet::WithoutBasicRead, {1}, ": no entry point iReadCardBas\n",
       "entry point missing (iReadCardBas)"},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    Case c(std::string("log_driver_") + s.name);
    c.Drivers(s.drivers, s.set).Config(WithLog(PlainConfig(), "File=kx.log\r\n")).Reader("3");
    const Console read = ReadWithConsole(c);
    EXPECT_EQ(read.result.code, -998);
    // The driver's file, then the reason; one line.
    EXPECT_EQ(read.error.rfind("SSCardDriver_MH_KX.", 0), 0u) << read.error;
    EXPECT_NE(read.error.find(s.console), std::string::npos) << read.error;
    EXPECT_EQ(OutputLines(read.error).size(), 1u) << read.error;
    const std::string detail = "SSCardDriver_MH_KX" + std::string(kx::os::kLibrarySuffix) +
                               ": searched " + (c.dir() / "").make_preferred().string() + ": " +
                               s.kind;
    auto log = ReadLog(c.dir() / "kx.log");
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3].text + "\n", read.error);
    EXPECT_EQ(log[log.size() - 2].text, detail);
    EXPECT_EQ(log.back().text, Closing("KX_ReadCard", -998, "none", "plain"));

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(c.TestConnect().code, -998);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), read.error);
    // Each call's failure line and the folder searched come just before its
    // closing line.
    log = ReadLog(c.dir() / "kx.log");
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(log[log.size() - 3].text + "\n", read.error);
    EXPECT_EQ(log[log.size() - 2].text, detail);
    EXPECT_EQ(log.back().text, Closing("TestConnect", -998, "none", nullptr));
    EXPECT_EQ(log[log.size() - 4].text, Closing("KX_ReadCard", -998, "none", "plain"));
  }
}

TEST(Log, ConsoleOffLeavesOnlyTheFile) {
  Case c("log_console_off");
  c.Drivers({2, 3}).Config(WithLog(PlainConfig(), "File=kx.log\r\nConsole=0\r\n")).Reader("3");
  const Console read = ReadWithConsole(c);
  EXPECT_EQ(read.result.code, -998);
  EXPECT_EQ(read.result.output, "");
  EXPECT_EQ(read.error, "");
  const auto log = ReadLog(c.dir() / "kx.log");
  // The six lines of the console, the folder searched for the driver and the
  // closing line.
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(log.front().text.rfind("FullPath:", 0), 0u);
  EXPECT_EQ(log.back().text, Closing("KX_ReadCard", -998, "none", "plain"));
}

// What a field engineer finds in the log of a host without a console: the
// configuration path, the values with their keys, and the closing line of
// each call, also when hsmconfig.ini is missing (the log named by KXCARD_LOG)
// or the service refuses the connection.
TEST(Log, GuiHostLogTellsHowEachCallEnded) {
  ASSERT_GT(kxtest::HsmsimPort(), 0) << "hsmsim is not running";
  struct Scenario {
    const char* name;
    std::string config;  // empty: no hsmconfig.ini
    std::string reader;
    bool succeeds;
    const char* mode;
    Lines values;  // the labelled values, in order
  };
  const std::string hsmsim = std::to_string(kxtest::HsmsimPort());
  const std::string closed = std::to_string(kxtest::FaultServerPort("closed"));
  const auto endpoint = [](const std::string& port) {
    return "endpoint URL=http://127.0.0.1:" + port + "/WebServiceTz/services/callBusiness";
  };
  const Scenario scenarios[] = {
      {"config_missing", "", kCardSection, false, "none", {}},
      {"plain", PlainConfig("3"), kCardSection, true, "plain",
       {"[Server] HSM=0", "[Server] HostName=127.0.0.1", "[Server] Port=9006", endpoint("9006"),
        "[device] search=3"}},
      {"encryption_machine", kxtest::HsmConfig(kxtest::HsmsimPort(), 5), kxtest::TwoStepReader(),
       true, "encryption-machine",
       {"[Server] HSM=1", "[Server] HostName=127.0.0.1", "[Server] Port=" + hsmsim,
        endpoint(hsmsim), "[device] search=3"}},
      {"service_refused", kxtest::HsmConfig(kxtest::FaultServerPort("closed"), 1),
       kxtest::TwoStepReader(), false, "encryption-machine",
       {"[Server] HSM=1", "[Server] HostName=127.0.0.1", "[Server] Port=" + closed,
        endpoint(closed), "[device] search=3"}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    Case c(std::string("log_gui_") + s.name);
    c.Drivers({3}).Reader("3", s.reader);
    const kxtest::fs::path file = c.dir() / "engineer.log";
    std::unique_ptr<LogVariable> variable;
    if (s.config.empty()) {
      variable = std::make_unique<LogVariable>(file.string());
    } else {
      c.Config(WithLog(s.config, "File=engineer.log\r\nConsole=0\r\n"));
    }
    ::testing::internal::CaptureStderr();
    const auto r = c.ReadCard();
    const std::string error = ::testing::internal::GetCapturedStderr();
    variable.reset();
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(r.code == 0, s.succeeds) << r.text;
    if (!s.config.empty()) {
      EXPECT_EQ(r.output, "");  // no console
      EXPECT_EQ(error, "");
    }

    const auto log = ReadLog(file);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.front().text.rfind("FullPath:", 0), 0u) << log.front().text;
    EXPECT_NE(log.front().text.find("hsmconfig.ini"), std::string::npos);
    EXPECT_EQ(log.back().text, Closing("KX_ReadCard", r.code, s.config.empty() ? "none" : "3",
                                       s.mode));
    if (s.config.empty()) {
      EXPECT_EQ(r.code, -999);
      // The path that was tried.
      ASSERT_EQ(log.size(), 3u);
      EXPECT_EQ(log[1].text, "hsmconfig.ini not found: " + log.front().text.substr(9));
      continue;
    }
    ASSERT_GE(log.size(), 1 + s.values.size());
    EXPECT_EQ(Lines({log[1].text, log[2].text, log[3].text, log[4].text, log[5].text}), s.values);
  }
}

// A path of the host's choice: absolute, or one that cannot be written.
TEST(Log, FilesOutsideTheLibraryFolder) {
  Case c("log_absolute");
  const kxtest::fs::path absolute = c.dir() / "elsewhere.log";
  c.Drivers({3}).Config(WithLog(PlainConfig("3"), "File=" + absolute.string() + "\r\n"))
      .Reader("3", kCardSection);
  EXPECT_EQ(c.ReadCard().code, 0);
  EXPECT_EQ(ReadLog(absolute).size(), 7u);

  Case plain("log_unwritable_reference");
  plain.Drivers({3}).Config(PlainConfig("3")).Reader("3", kCardSection);
  const auto reference = plain.ReadCard();
  Case unwritable("log_unwritable");
  unwritable.Drivers({3})
      .Config(WithLog(PlainConfig("3"), "File=no-such-folder/kx.log\r\n"))
      .Reader("3", kCardSection);
  const auto r = unwritable.ReadCard();
  EXPECT_EQ(r.code, reference.code);
  EXPECT_EQ(r.text, reference.text);
  EXPECT_FALSE(kxtest::fs::exists(unwritable.dir() / "no-such-folder"));
}

// At MaxSize KiB the file becomes <name>.1 and a new one begins; the call
// numbers go on.
TEST(Log, RenamedAtItsSizeLimit) {
  Case c("log_rotation");
  c.Drivers({3}).Config(WithLog(PlainConfig("3"), "File=kx.log\r\nMaxSize=1\r\n"))
      .Reader("3", kCardSection);
  kxtest::Host host(c);
  ASSERT_TRUE(host.loaded());
  ::testing::internal::CaptureStdout();
  std::string text;
  const int reads = 12;
  for (int i = 0; i < reads; ++i) EXPECT_EQ(host.ReadCard(&text), 0);
  ::testing::internal::GetCapturedStdout();
  const auto current = ReadLog(c.dir() / "kx.log");
  const auto older = ReadLog(c.dir() / "kx.log.1");
  ASSERT_FALSE(current.empty());
  ASSERT_FALSE(older.empty());
  EXPECT_LE(kxtest::fs::file_size(c.dir() / "kx.log"), 1024u);
  EXPECT_LE(kxtest::fs::file_size(c.dir() / "kx.log.1"), 1024u);
  EXPECT_EQ(current.back().call, static_cast<unsigned long>(reads));
  // The new file goes on where the older one stopped, within a call or at
  // the next.
  EXPECT_GE(current.front().call, older.back().call);
  EXPECT_LE(current.front().call, older.back().call + 1);
}

}  // namespace
