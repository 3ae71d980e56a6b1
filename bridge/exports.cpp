// The exports of the 64-bit kxcard.dll, declared by the same kxcard.h as the
// 32-bit library's: each call takes the lock, so that overlapping host
// threads take turns, and is forwarded to the reading process.
#include "api/kxcard.h"
#include "bridge/bridge_call.h"
#include "bridge/bridge_os.h"

namespace {

struct CallTurn {
  CallTurn() { kx::bridge::os::LockCalls(); }
  ~CallTurn() { kx::bridge::os::UnlockCalls(); }
  CallTurn(const CallTurn&) = delete;
  CallTurn& operator=(const CallTurn&) = delete;
};

}  // namespace

extern "C" KX_EXPORT int KX_WINAPI KX_ReadCard(char* out) {
  const CallTurn turn;
  return kx::bridge::ForwardCall(kx::bridge::Request::kReadCard, out);
}

extern "C" KX_EXPORT int TestConnect(void) {
  const CallTurn turn;
  return kx::bridge::ForwardCall(kx::bridge::Request::kTestConnect, nullptr);
}
