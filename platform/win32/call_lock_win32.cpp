// Win32: the lock that serializes the library's calls. A critical section,
// set up at process attach before any export can run, and the id of the
// thread that holds it: a critical section would let that thread in again
// (a driver calling back), so the library refuses such a call itself.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/call_lock_win32.h"

namespace kx::os {
namespace {

CRITICAL_SECTION g_call_lock;

// The holder's thread id, 0 (never a thread's id) when none holds it. Only
// the holder writes it, so a thread reads its own id there only while it
// holds the lock.
volatile LONG g_holder = 0;

}  // namespace

bool EnterCall() {
  const LONG self = static_cast<LONG>(GetCurrentThreadId());
  if (InterlockedCompareExchange(&g_holder, 0, 0) == self) return false;
  EnterCriticalSection(&g_call_lock);
  InterlockedExchange(&g_holder, self);
  return true;
}

void LeaveCall() {
  InterlockedExchange(&g_holder, 0);
  LeaveCriticalSection(&g_call_lock);
}

namespace win32 {

void InitializeCallLock() { InitializeCriticalSection(&g_call_lock); }

void DeleteCallLock() { DeleteCriticalSection(&g_call_lock); }

}  // namespace win32
}  // namespace kx::os
