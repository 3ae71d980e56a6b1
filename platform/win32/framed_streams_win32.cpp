// Win32: framed standard streams through the C runtime's descriptors (the
// loaded library writes its lines through the same runtime's descriptor 1),
// detached threads through the runtime's _beginthreadex.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include <cstdio>
#include <new>

#include "platform/platform.h"

namespace kx::os {
namespace {

int g_frame_output = -1;

struct ThreadStart {
  void (*body)(void*);
  void* argument;
};

unsigned __stdcall RunThread(void* start) {
  ThreadStart copy = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  copy.body(copy.argument);
  return 0;
}

}  // namespace

bool TakeStandardOutputForFrames(bool discard_lines) {
  std::fflush(stdout);
  if (_setmode(0, _O_BINARY) < 0) return false;
  const int kept = _dup(1);
  if (kept < 0) return false;
  _setmode(kept, _O_BINARY);
  // Nowhere: when asked, or when the program has no standard error (a
  // browser may start it so).
  if (discard_lines || _dup2(2, 1) < 0) {
    const int null_device = _open("NUL", _O_WRONLY | _O_BINARY);
    if (null_device < 0 || _dup2(null_device, 1) < 0) {
      _close(kept);
      return false;
    }
    _close(null_device);
  }
  g_frame_output = kept;
  return true;
}

long ReadStandardInput(void* buffer, size_t size) {
  const unsigned chunk = size > 0x10000000u ? 0x10000000u : static_cast<unsigned>(size);
  return _read(0, buffer, chunk);
}

bool WriteFramedOutput(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const unsigned chunk = size > 0x10000000u ? 0x10000000u : static_cast<unsigned>(size);
    const int n = _write(g_frame_output, bytes, chunk);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool StartDetachedThread(void (*body)(void*), void* argument) {
  // cppcheck-suppress [unreadVariable,unusedAllocatedMemory] ; the new thread owns it
  ThreadStart* start = new (std::nothrow) ThreadStart{body, argument};
  if (start == nullptr) return false;
  const uintptr_t handle = _beginthreadex(nullptr, 0, &RunThread, start, 0, nullptr);
  if (handle == 0) {
    delete start;
    return false;
  }
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  return true;
}

void IgnoreBrokenPipes() {}

}  // namespace kx::os
