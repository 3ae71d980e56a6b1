// POSIX: the lock that serializes the library's calls, a statically
// initialised mutex.
#include <pthread.h>

#include "platform/platform.h"

namespace kx::os {
namespace {

pthread_mutex_t g_call_lock = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

void LockCalls() { pthread_mutex_lock(&g_call_lock); }

void UnlockCalls() { pthread_mutex_unlock(&g_call_lock); }

}  // namespace kx::os
