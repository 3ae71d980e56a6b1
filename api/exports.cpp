// The two exports. Each holds the process-wide call lock for its whole call,
// so that overlapping host threads take their turns at the one reader, and
// owns the driver it loads. No exception crosses them.
#include <cstring>
#include <string>

#include "api/correction_list.h"
#include "api/kxcard.h"
#include "api/read_card.h"
#include "codes/outcome_codes.h"
#include "drivers/driver_loader.h"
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

struct CallTurn {
  CallTurn() {
    kx::os::LockCalls();
    number = ++g_calls;
  }
  ~CallTurn() { kx::os::UnlockCalls(); }
  CallTurn(const CallTurn&) = delete;
  CallTurn& operator=(const CallTurn&) = delete;
  unsigned long number = 0;
};

}  // namespace

extern "C" KX_EXPORT int KX_WINAPI KX_ReadCard(char* out) {
  const CallTurn turn;
  // Declared first, so that it is unloaded last: after the text is written.
  kx::LoadedDriver driver;
  int code = kx::kOutcomeInternalFailure;
  std::string text;
  try {
    Json::Value document(Json::objectValue);
    code = kx::ReadCard(&document, &driver, turn.number);
    text = kx::WriteResultText(document, kx::ReadCorrectionList());
  } catch (...) {
    code = kx::kOutcomeInternalFailure;
    text.clear();
  }
  // The host's buffer is written once, at the end; its size is the host's
  // to choose (KX_RESULT_BUFFER_SIZE).
  if (out != nullptr) {
    if (text.empty()) {
      std::memcpy(out, kInternalFailureText, sizeof kInternalFailureText);
    } else {
      std::memcpy(out, text.data(), text.size());
      out[text.size()] = '\0';
    }
  }
  return code;
}

extern "C" KX_EXPORT int TestConnect(void) {
  const CallTurn turn;
  try {
    return kx::TestConnectCall(turn.number);
  } catch (...) {
    return kx::kOutcomeDriverLoadFailed;
  }
}
