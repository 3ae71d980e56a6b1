// POSIX: the lock that serializes the library's calls, a statically
// initialised mutex, and a mark of the thread that holds it, so that a call
// from that thread (a driver calling back) is refused instead of waiting on
// itself forever.
#include <pthread.h>

#include "platform/platform.h"

namespace kx::os {
namespace {

pthread_mutex_t g_call_lock = PTHREAD_MUTEX_INITIALIZER;

// Set by the thread that holds the lock, only ever read by that thread.
thread_local bool t_inside_call = false;

}  // namespace

bool EnterCall() {
  if (t_inside_call) return false;
  pthread_mutex_lock(&g_call_lock);
  t_inside_call = true;
  return true;
}

void LeaveCall() {
  t_inside_call = false;
  pthread_mutex_unlock(&g_call_lock);
}

}  // namespace kx::os
