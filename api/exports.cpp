// The two exports. Each holds the process-wide call lock for its whole call,
// so that overlapping host threads take their turns at the one reader, and
// makes the call's record (core/read_call.h), which owns the driver it
// loads. No exception crosses them.
#include <cstring>
#include <optional>
#include <string>

#include "api/kxcard.h"
#include "codes/outcome_codes.h"
#include "core/correction_list.h"
#include "core/read_call.h"
#include "core/read_card.h"
#include "core/result_document.h"
#include "platform/platform.h"
#include "text/json_text.h"

namespace {

// The library's version as a "what" string in its file, so that a file
// alone tells which release it is (kxread --diagnose looks for it).
[[gnu::used]] const char kVersionMark[] = "@(#)kxcard " KX_VERSION_STRING;

// Written when the result text itself could not be made (memory exhausted).
const char kInternalFailureText[] = "{\"Message\":\"\",\"Success\":false,\"errcode\":-1}\n";

// Each call's sequence number in the diagnostics; counted under the lock.
unsigned long g_calls = 0;

// The turn of one call. A call from the thread that is already inside the
// library (a driver calling back from iReadCardBas) gets no turn: it would
// wait for itself, or run on the outer call's driver and buffers.
struct CallTurn {
  CallTurn() : entered(kx::os::EnterCall()) {
    if (entered) number = ++g_calls;
  }
  ~CallTurn() {
    if (entered) kx::os::LeaveCall();
  }
  CallTurn(const CallTurn&) = delete;
  CallTurn& operator=(const CallTurn&) = delete;
  const bool entered;
  unsigned long number = 0;
};

// The host's buffer is written once, at the end; its size is the host's
// to choose (KX_RESULT_BUFFER_SIZE).
void WriteOut(char* out, const std::string& text) {
  if (out == nullptr) return;
  if (text.empty()) {
    std::memcpy(out, kInternalFailureText, sizeof kInternalFailureText);
  } else {
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
  }
}

}  // namespace

extern "C" KX_EXPORT int KX_WINAPI KX_ReadCard(char* out) {
  const CallTurn turn;
  // Made outside the try, so that it is let go last: after the text is
  // written, the call's driver is unloaded.
  std::optional<kx::ReadCall> call;
  int code = kx::kOutcomeInternalFailure;
  std::string text;
  try {
    call.emplace(turn.number);
    code = turn.entered ? kx::ReadCard(&*call)
                        : kx::RecordFixedFailure(&call->document, kx::kOutcomeNestedCall);
    text = kx::WriteResultText(call->document, kx::ReadCorrectionList());
  } catch (...) {
    code = kx::kOutcomeInternalFailure;
    text.clear();
  }
  WriteOut(out, text);
  return code;
}

extern "C" KX_EXPORT int TestConnect(void) {
  const CallTurn turn;
  if (!turn.entered) return kx::kOutcomeNestedCall;
  try {
    kx::ReadCall call(turn.number);
    return kx::TestConnectCall(&call);
  } catch (...) {
    return kx::kOutcomeDriverLoadFailed;
  }
}
