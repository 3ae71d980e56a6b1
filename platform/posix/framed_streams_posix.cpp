// POSIX: framed standard streams, detached threads, broken pipes.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/platform.h"

namespace kx::os {
namespace {

// Keeps framed output apart from ordinary printing: the first standard output lives on under a
// duplicate descriptor, while descriptor 1 is pointed at standard error or /dev/null.
// WriteFramedOutput uses the duplicate, so TakeStandardOutputForFrames must succeed first; until
// then this is -1 and writes fail.
int g_frame_output = -1;

struct ThreadStart {
  void (*body)(void*);
  void* argument;
};

void* RunThread(void* start) {
  // Copied and freed before the body runs, so nothing leaks even if the body never returns.
  ThreadStart copy = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  copy.body(copy.argument);
  return nullptr;
}

}  // namespace

bool TakeStandardOutputForFrames(bool discard_lines) {
  // Text still buffered goes to the old output; flushed later, it would land in the new one.
  std::fflush(stdout);
  const int kept = dup(STDOUT_FILENO);
  if (kept < 0) return false;
  // Nowhere: when asked, or when the program has no standard error.
  if (discard_lines || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    const int null_device = open("/dev/null", O_WRONLY);
    if (null_device < 0 || dup2(null_device, STDOUT_FILENO) < 0) {
      close(kept);
      return false;
    }
    close(null_device);
  }
  g_frame_output = kept;
  return true;
}

long ReadStandardInput(void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool WriteFramedOutput(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(g_frame_output, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may be partial: if 4 of 10 bytes are taken, the next round sends the other 6.
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool StartDetachedThread(void (*body)(void*), void* argument) {
  // cppcheck-suppress [unreadVariable,unusedAllocatedMemory] ; the new thread owns it
  ThreadStart* start = new (std::nothrow) ThreadStart{body, argument};
  if (start == nullptr) return false;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, &RunThread, start) != 0) {
    delete start;
    return false;
  }
  pthread_detach(thread);
  return true;
}

// Writing to a closed pipe then fails with EPIPE, and WriteFramedOutput returns false instead of
// the process being killed.
void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

}  // namespace kx::os
