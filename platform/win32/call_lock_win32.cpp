// Win32: the lock that serializes the library's calls. A critical section,
// set up at process attach before any export can run.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/call_lock_win32.h"

namespace kx::os {
namespace {

CRITICAL_SECTION g_call_lock;

}  // namespace

void LockCalls() { EnterCriticalSection(&g_call_lock); }

void UnlockCalls() { LeaveCriticalSection(&g_call_lock); }

namespace win32 {

void InitializeCallLock() { InitializeCriticalSection(&g_call_lock); }

void DeleteCallLock() { DeleteCriticalSection(&g_call_lock); }

}  // namespace win32
}  // namespace kx::os
