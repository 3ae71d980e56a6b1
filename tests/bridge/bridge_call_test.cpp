// The bridge's forwarding over a scripted operating-system side: each
// reading process the bridge starts plays one script (answers, closes its
// input before the request, dies after it, hangs, sends an oversized
// answer). Checks what a host gets, how often a request went out, and when
// a process is replaced.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/result_document.h"
#include "bridge/bridge_call.h"
#include "bridge/bridge_os.h"
#include "codes/outcome_codes.h"
#include "hosts/kxhost/pipe_frames.h"
#include "text/json_text.h"

namespace kx::bridge::os {

enum class Plays {
  kAnswers,         // answers every request with `rc` and `text`
  kClosedInput,     // its input is closed: a write breaks
  kDiesAfterRequest,
  kHangs,           // never answers
  kOversized,       // announces an answer above the bound
  kEndsBetweenCalls,  // answers once, then is found ended
};

struct Process {
  Plays plays = Plays::kAnswers;
  int rc = 0;
  std::string text;
  std::vector<std::string> requests;  // as received
  std::string pending;                // answer bytes not read yet
  bool running = true;
  bool ended = false;
};

}  // namespace kx::bridge::os

namespace {

using kx::bridge::os::Io;
using kx::bridge::os::Plays;
using kx::bridge::os::Process;

// The script: what the next started processes play; a failed start when
// empty. Every process stays here (ended or not) for the checks.
struct Script {
  std::deque<Process> to_start;
  std::vector<std::unique_ptr<Process>> started;
  unsigned long long now = 1000;
  unsigned long long last_deadline = 0;
  std::string deadline_setting;
};
Script* g_script = nullptr;

std::string Frame(const std::string& payload) {
  unsigned char header[4];
  kx::pipe::PutLe32(header, static_cast<uint32_t>(payload.size()));
  return std::string(reinterpret_cast<char*>(header), 4) + payload;
}

std::string Answer(int rc, const std::string& text) {
  unsigned char code[4];
  kx::pipe::PutLe32(code, static_cast<uint32_t>(rc));
  return Frame(std::string(reinterpret_cast<char*>(code), 4) + text);
}

}  // namespace

namespace kx::bridge::os {

Process* StartReadingProcess() {
  if (g_script->to_start.empty()) return nullptr;
  g_script->started.push_back(std::make_unique<Process>(g_script->to_start.front()));
  g_script->to_start.pop_front();
  return g_script->started.back().get();
}

bool IsRunning(Process* p) { return p->running; }

Io WriteAll(Process* p, const unsigned char* data, size_t size, unsigned long long deadline) {
  EXPECT_FALSE(p->ended);
  g_script->last_deadline = deadline;
  if (p->plays == Plays::kClosedInput) return Io::kBroken;
  const std::string frame(reinterpret_cast<const char*>(data), size);
  EXPECT_GE(frame.size(), 4u);
  EXPECT_EQ(kx::pipe::GetLe32(data), frame.size() - 4);
  p->requests.push_back(frame.substr(4));
  switch (p->plays) {
    case Plays::kAnswers:
    case Plays::kEndsBetweenCalls:
      p->pending += Answer(p->rc, p->requests.back() == "read" ? p->text : std::string());
      break;
    case Plays::kOversized: {
      unsigned char header[4];
      kx::pipe::PutLe32(header, kx::pipe::kMaxAnswerPayload + 1);
      p->pending.assign(reinterpret_cast<char*>(header), 4);
      break;
    }
    default: break;
  }
  return Io::kDone;
}

Io ReadExact(Process* p, unsigned char* data, size_t size, unsigned long long deadline) {
  EXPECT_FALSE(p->ended);
  EXPECT_EQ(deadline, g_script->last_deadline);
  if (p->plays == Plays::kHangs) return Io::kTimedOut;
  if (p->pending.size() < size) return Io::kBroken;
  std::memcpy(data, p->pending.data(), size);
  p->pending.erase(0, size);
  if (p->plays == Plays::kEndsBetweenCalls && p->pending.empty()) p->running = false;
  return Io::kDone;
}

void EndProcess(Process* p) {
  if (p != nullptr) p->ended = true;
}

unsigned long long NowMs() { return g_script->now; }

void ReadDeploymentSetting(const char* section, const char* key, char* value, size_t size) {
  EXPECT_STREQ(section, "Bridge");
  EXPECT_STREQ(key, "Deadline");
  std::snprintf(value, size, "%s", g_script->deadline_setting.c_str());
}

void LockCalls() {}
void UnlockCalls() {}

}  // namespace kx::bridge::os

namespace {

using kx::bridge::ForwardCall;
using kx::bridge::Request;

Process Playing(Plays plays, int rc = 0, std::string text = {}) {
  Process p;
  p.plays = plays;
  p.rc = rc;
  p.text = std::move(text);
  return p;
}

class BridgeCallTest : public ::testing::Test {
 protected:
  void SetUp() override { g_script = &script_; }
  void TearDown() override {
    kx::bridge::EndReadingProcess();
    g_script = nullptr;
  }

  // A read; its text in *text.
  int Read(std::string* text) {
    std::vector<char> out(kBufferSize, '\x7F');
    const int rc = ForwardCall(Request::kReadCard, out.data());
    text->assign(out.data(), strnlen(out.data(), out.size()));
    EXPECT_LT(text->size(), out.size()) << "no NUL after the text";
    return rc;
  }

  static std::string FailureText(int code) {
    std::string text(128, '\0');
    text.resize(kx::bridge::WriteFailureText(code, &text[0]));
    return text;
  }

  static constexpr size_t kBufferSize = 20480;
  Script script_;
};

// GBK with a 0x5C second byte, a quote escape and the final line feed: the
// bytes arrive as they left the library.
const char kCardText[] = "{\"Message\":\"\xBC\xD3\xC3\xDC\",\"Name\":\"\x81\x5C\\\"\",\"Success\":true}\n";

TEST_F(BridgeCallTest, ReturnsTheLibrarysBytesAndKeepsOneProcessAcrossCalls) {
  script_.to_start.push_back(Playing(Plays::kAnswers, 0, kCardText));
  std::string text;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Read(&text), 0);
    EXPECT_EQ(text, kCardText);
  }
  EXPECT_EQ(ForwardCall(Request::kTestConnect, nullptr), 0);
  ASSERT_EQ(script_.started.size(), 1u);
  EXPECT_EQ(script_.started[0]->requests,
            (std::vector<std::string>{"read", "read", "read", "test-connect"}));
  EXPECT_FALSE(script_.started[0]->ended);
  // A read with no buffer still runs.
  EXPECT_EQ(ForwardCall(Request::kReadCard, nullptr), 0);
  EXPECT_EQ(script_.started[0]->requests.size(), 5u);
}

TEST_F(BridgeCallTest, PassesOnTheLibrarysFailuresAsTheyAre) {
  const std::string text = "{\"Message\":\"x\",\"Success\":false,\"errcode\":-997}\n";
  script_.to_start.push_back(Playing(Plays::kAnswers, -997, text));
  std::string got;
  EXPECT_EQ(Read(&got), -997);
  EXPECT_EQ(got, text);
  EXPECT_EQ(ForwardCall(Request::kTestConnect, nullptr), -997);
}

// Each failure of a call: its code and text; the next call starts afresh and
// the failed process got the request once, never again.
struct FailureCase {
  const char* name;
  Plays plays;
  int code;
};

TEST_F(BridgeCallTest, AFailedCallIsNotRepeatedAndTheNextStartsAFreshProcess) {
  const FailureCase cases[] = {
      {"dies after the request", Plays::kDiesAfterRequest, kx::kOutcomeBridgeProcessDied},
      {"hangs", Plays::kHangs, kx::kOutcomeBridgeDeadline},
      {"oversized answer", Plays::kOversized, kx::kOutcomeBridgeProcessDied},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    g_script = &script;
    script.to_start.push_back(Playing(c.plays));
    script.to_start.push_back(Playing(Plays::kAnswers, 0, kCardText));
    std::string text;
    EXPECT_EQ(Read(&text), c.code);
    EXPECT_EQ(text, FailureText(c.code));
    ASSERT_EQ(script.started.size(), 1u);
    EXPECT_TRUE(script.started[0]->ended);
    EXPECT_EQ(script.started[0]->requests.size(), 1u);
    EXPECT_EQ(Read(&text), 0);
    EXPECT_EQ(text, kCardText);
    ASSERT_EQ(script.started.size(), 2u);
    kx::bridge::EndReadingProcess();
  }
  g_script = &script_;
}

TEST_F(BridgeCallTest, TestConnectFailuresAreTheCodesAlone) {
  script_.to_start.push_back(Playing(Plays::kHangs));
  EXPECT_EQ(ForwardCall(Request::kTestConnect, nullptr), kx::kOutcomeBridgeDeadline);
  // A test-connect answer must be the return value alone.
  script_.to_start.push_back(Playing(Plays::kAnswers, 0, ""));
  script_.started.clear();
  EXPECT_EQ(ForwardCall(Request::kTestConnect, nullptr), 0);
  EXPECT_EQ(ForwardCall(Request::kTestConnect, nullptr), 0);
  EXPECT_EQ(script_.started.size(), 1u);
  // None left to start.
  kx::bridge::EndReadingProcess();
  EXPECT_EQ(ForwardCall(Request::kTestConnect, nullptr), kx::kOutcomeBridgeStartFailed);
}

TEST_F(BridgeCallTest, AProcessThatCannotStartGivesTheStartCodeEachTime) {
  std::string text;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Read(&text), kx::kOutcomeBridgeStartFailed);
    EXPECT_EQ(text, FailureText(kx::kOutcomeBridgeStartFailed));
  }
}

TEST_F(BridgeCallTest, AProcessGoneBeforeTheCallIsReplacedAndTheCallGoesOn) {
  // Found ended, and (still seen running) with its input closed: either way
  // the request goes to a fresh process only, once.
  for (Plays second : {Plays::kEndsBetweenCalls, Plays::kClosedInput}) {
    Script script;
    g_script = &script;
    script.to_start.push_back(Playing(second == Plays::kClosedInput ? Plays::kAnswers
                                                                    : Plays::kEndsBetweenCalls,
                                      0, kCardText));
    script.to_start.push_back(Playing(Plays::kAnswers, 0, kCardText));
    std::string text;
    EXPECT_EQ(Read(&text), 0);
    if (second == Plays::kClosedInput) script.started[0]->plays = Plays::kClosedInput;
    EXPECT_EQ(Read(&text), 0);
    EXPECT_EQ(text, kCardText);
    ASSERT_EQ(script.started.size(), 2u);
    EXPECT_TRUE(script.started[0]->ended);
    EXPECT_EQ(script.started[0]->requests.size(), 1u);
    EXPECT_EQ(script.started[1]->requests.size(), 1u);
    kx::bridge::EndReadingProcess();
  }
  g_script = &script_;
}

TEST_F(BridgeCallTest, AFreshProcessThatRefusesTheRequestIsNotRetriedForEver) {
  script_.to_start.push_back(Playing(Plays::kClosedInput));
  script_.to_start.push_back(Playing(Plays::kClosedInput));
  std::string text;
  EXPECT_EQ(Read(&text), kx::kOutcomeBridgeProcessDied);
  EXPECT_EQ(script_.started.size(), 1u);
}

TEST_F(BridgeCallTest, TheDeadlineComesFromTheSetting) {
  const struct {
    const char* setting;
    unsigned long long seconds;
  } cases[] = {{"", 120}, {"5", 5}, {" 30 ", 30}, {"0", 120}, {"-3", 120}, {"2s", 120},
               {"86400", 86400}, {"86401", 120}, {"99999999999999999999", 120}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    script_.deadline_setting = c.setting;
    script_.to_start.push_back(Playing(Plays::kAnswers, 0, kCardText));
    EXPECT_EQ(ForwardCall(Request::kTestConnect, nullptr), 0);
    EXPECT_EQ(script_.last_deadline, script_.now + c.seconds * 1000);
  }
}

// The bridge's failure texts are what the library's own writer makes of
// such a failure: the same members, order and bytes.
TEST(BridgeFailureText, IsTheLibrarysFormOfAFailure) {
  for (int code : {kx::kOutcomeBridgeStartFailed, kx::kOutcomeBridgeProcessDied,
                   kx::kOutcomeBridgeDeadline}) {
    SCOPED_TRACE(code);
    Json::Value document(Json::objectValue);
    kx::RecordFailure(&document, code, kx::bridge::FailureMessage(code));
    const std::string expected = kx::WriteResultText(document, {});
    char out[128];
    EXPECT_EQ(kx::bridge::WriteFailureText(code, out), expected.size());
    EXPECT_EQ(std::string(out), expected);
    EXPECT_GT(std::strlen(kx::bridge::FailureMessage(code)), 0u);
  }
}

}  // namespace
