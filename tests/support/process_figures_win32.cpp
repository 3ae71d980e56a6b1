// Figures of the calling process's Windows resources (see process_figures.h).
#include "tests/support/process_figures.h"

#include <windows.h>
#include <tlhelp32.h>

#include <vector>

namespace kx {
namespace os {

namespace {

long long HeapBytesInUse() {
  std::vector<HANDLE> heaps(64);
  DWORD n = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  // GetProcessHeaps returns the number of heaps even when the array is too short: with 100 heaps
  // and room for 64 it returns 100, and the second call gets the room it needs.
  if (n > heaps.size()) {
    heaps.resize(n);
    n = GetProcessHeaps(n, heaps.data());
  }
  long long total = 0;
  // Bounded by both numbers, since another heap may appear between the two calls.
  for (DWORD i = 0; i < n && i < heaps.size(); ++i) {
    // The lock keeps other threads from changing the heap during the walk; a heap that cannot be
    // locked is left out of the sum.
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(heaps[i], &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    HeapUnlock(heaps[i]);
  }
  return total;
}

long long PrivateBytes() {
  long long total = 0;
  MEMORY_BASIC_INFORMATION m;
  // Steps region by region from address 0 until VirtualQuery fails beyond the last user address.
  for (const char* at = nullptr; VirtualQuery(at, &m, sizeof m) == sizeof m;
       at = static_cast<const char*>(m.BaseAddress) + m.RegionSize) {
    if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) total += static_cast<long long>(m.RegionSize);
    if (static_cast<const char*>(m.BaseAddress) + m.RegionSize < at) break;
  }
  return total;
}

long Threads() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return -1;
  long n = 0;
  THREADENTRY32 t;
  t.dwSize = sizeof t;
  for (BOOL ok = Thread32First(snap, &t); ok; ok = Thread32Next(snap, &t))
    if (t.th32OwnerProcessID == GetCurrentProcessId()) ++n;
  CloseHandle(snap);
  return n;
}

}  // namespace

ProcessFigures MeasureProcess() {
  ProcessFigures f;
  // The slot is taken only to learn its number and is given back at once, so measuring does not
  // move the figure. The event below works the same way and is closed before the handles are
  // counted.
  const DWORD index = TlsAlloc();
  if (index != TLS_OUT_OF_INDEXES) {
    f.tls_index = static_cast<long>(index);
    TlsFree(index);
  }
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event != nullptr) {
    f.next_handle = static_cast<long>(reinterpret_cast<ULONG_PTR>(event));
    CloseHandle(event);
  }
  DWORD handles = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &handles)) f.handles = static_cast<long>(handles);
  f.threads = Threads();
  f.heap_bytes = HeapBytesInUse();
  f.private_bytes = PrivateBytes();
  return f;
}

std::string Describe(const ProcessFigures& f) {
  return "TLS index " + std::to_string(f.tls_index) + ", next handle " +
         std::to_string(f.next_handle) + ", " + std::to_string(f.handles) + " handles, " +
         std::to_string(f.threads) + " threads, heap " + std::to_string(f.heap_bytes) +
         " bytes, private " + std::to_string(f.private_bytes / 1024) + " KiB";
}

}  // namespace os
}  // namespace kx
