// The forwarding of calls to the reading process. Built without exceptions
// and without the C++ library's allocating parts (malloc only): the DLL then
// carries no runtime state that an unload would leave behind, so a host may
// load and unload it for every read.
#include "bridge/bridge_call.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bridge/bridge_os.h"
#include "codes/outcome_codes.h"
#include "hosts/kxhost/pipe_frames.h"

namespace kx::bridge {
namespace {

// "启动读卡进程失败", "读卡进程意外退出", "读卡进程响应超时" in GBK.
const char kMessageStartFailed[] =
    "\xC6\xF4\xB6\xAF\xB6\xC1\xBF\xA8\xBD\xF8\xB3\xCC\xCA\xA7\xB0\xDC";
const char kMessageProcessDied[] =
    "\xB6\xC1\xBF\xA8\xBD\xF8\xB3\xCC\xD2\xE2\xCD\xE2\xCD\xCB\xB3\xF6";
const char kMessageDeadline[] =
    "\xB6\xC1\xBF\xA8\xBD\xF8\xB3\xCC\xCF\xEC\xD3\xA6\xB3\xAC\xCA\xB1";

// The one reading process, kept across calls; only touched under the lock.
os::Process* g_process = nullptr;

void DropProcess() {
  os::EndProcess(g_process);
  g_process = nullptr;
}

enum class Outcome { kAnswered, kNotDelivered, kDied, kDeadline };

// One request and its answer with the process. On kAnswered *payload holds
// the answer's payload (malloc'd, *size bytes); the caller frees it.
Outcome Exchange(Request request, unsigned long long deadline_ms, unsigned char** payload,
                 size_t* size) {
  const char* name = request == Request::kReadCard ? pipe::kRequestRead : pipe::kRequestTestConnect;
  const size_t length = std::strlen(name);
  unsigned char frame[pipe::kFrameHeaderSize + sizeof pipe::kRequestTestConnect];
  pipe::PutLe32(frame, static_cast<uint32_t>(length));
  // The request's name without its NUL: a frame carries its length instead.
  for (size_t i = 0; i < length; ++i) {
    frame[pipe::kFrameHeaderSize + i] = static_cast<unsigned char>(name[i]);
  }
  switch (os::WriteAll(g_process, frame, pipe::kFrameHeaderSize + length, deadline_ms)) {
    case os::Io::kDone: break;
    // The process had closed its input before the request: it never got it.
    case os::Io::kBroken: return Outcome::kNotDelivered;
    case os::Io::kTimedOut: return Outcome::kDeadline;
  }

  unsigned char header[pipe::kFrameHeaderSize];
  switch (os::ReadExact(g_process, header, sizeof header, deadline_ms)) {
    case os::Io::kDone: break;
    case os::Io::kBroken: return Outcome::kDied;
    case os::Io::kTimedOut: return Outcome::kDeadline;
  }
  const uint32_t answer_size = pipe::GetLe32(header);
  // A return value, and for a read a text; nothing beyond the bound is
  // allocated: such an answer counts as a broken process.
  const bool fits = request == Request::kReadCard
                        ? answer_size >= 4 && answer_size <= pipe::kMaxAnswerPayload
                        : answer_size == 4;
  if (!fits) return Outcome::kDied;
  unsigned char* bytes = static_cast<unsigned char*>(std::malloc(answer_size));
  if (bytes == nullptr) return Outcome::kDied;
  switch (os::ReadExact(g_process, bytes, answer_size, deadline_ms)) {
    case os::Io::kDone:
      *payload = bytes;
      *size = answer_size;
      return Outcome::kAnswered;
    case os::Io::kBroken: std::free(bytes); return Outcome::kDied;
    case os::Io::kTimedOut: std::free(bytes); return Outcome::kDeadline;
  }
  std::free(bytes);
  return Outcome::kDied;
}

int Fail(Request request, int code, char* out) {
  if (request == Request::kReadCard) WriteFailureText(code, out);
  return code;
}

unsigned DeadlineSeconds() {
  char text[32];
  os::ReadDeploymentSetting("Bridge", "Deadline", text, sizeof text);
  return ParseDeadlineSeconds(text);
}

}  // namespace

const char* FailureMessage(int code) {
  switch (code) {
    case kOutcomeBridgeStartFailed: return kMessageStartFailed;
    case kOutcomeBridgeProcessDied: return kMessageProcessDied;
    case kOutcomeBridgeDeadline: return kMessageDeadline;
    default: return "";
  }
}

size_t WriteFailureText(int code, char* out) {
  // The members in the order the library writes them (their names' bytes);
  // the message needs no escapes.
  char text[128];
  const int n = std::snprintf(text, sizeof text,
                              "{\"Message\":\"%s\",\"Success\":false,\"errcode\":%d}\n",
                              FailureMessage(code), code);
  const size_t length = n > 0 ? static_cast<size_t>(n) : 0;
  if (out != nullptr) std::memcpy(out, text, length + 1);
  return length;
}

unsigned ParseDeadlineSeconds(const char* text) {
  unsigned long value = 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + static_cast<unsigned long>(*p - '0');
    if (value > kMaxDeadlineSeconds) return kDefaultDeadlineSeconds;
    ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (p == digits || *p != '\0' || value == 0) return kDefaultDeadlineSeconds;
  return static_cast<unsigned>(value);
}

int ForwardCall(Request request, char* out) {
  // A process that ended since the last call is replaced; the call goes on.
  if (g_process != nullptr && !os::IsRunning(g_process)) DropProcess();
  const unsigned long long deadline = os::NowMs() + 1000ull * DeadlineSeconds();

  for (;;) {
    const bool fresh = g_process == nullptr;
    if (fresh) {
      g_process = os::StartReadingProcess();
      if (g_process == nullptr) return Fail(request, kOutcomeBridgeStartFailed, out);
    }
    unsigned char* payload = nullptr;
    size_t size = 0;
    const Outcome outcome = Exchange(request, deadline, &payload, &size);
    if (outcome == Outcome::kAnswered) {
      const int code = static_cast<int>(pipe::GetLe32(payload));
      if (request == Request::kReadCard && out != nullptr) {
        std::memcpy(out, payload + 4, size - 4);
        out[size - 4] = '\0';
      }
      std::free(payload);
      return code;
    }
    // Whatever went wrong, this process is not asked again.
    DropProcess();
    switch (outcome) {
      case Outcome::kNotDelivered:
        // An older process that went away between calls did not get the
        // request: a fresh one does. A fresh one that refuses it has died.
        if (!fresh) continue;
        return Fail(request, kOutcomeBridgeProcessDied, out);
      case Outcome::kDeadline: return Fail(request, kOutcomeBridgeDeadline, out);
      default: return Fail(request, kOutcomeBridgeProcessDied, out);
    }
  }
}

void EndReadingProcess() { DropProcess(); }

}  // namespace kx::bridge
