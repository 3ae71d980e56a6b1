#include "tests/allocfail/alloc_hook.h"

#include <unwind.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "platform/platform.h"

// glibc's own entry points of its allocator (exported for replacements like
// this one).
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace allocfail {
namespace {

// ---- State of the armed span (one thread) -----------------------------------

thread_local bool t_armed = false;
// Set while the hook itself runs code that may allocate (walking the stack,
// naming modules): such allocations pass through uncounted.
thread_local bool t_busy = false;

unsigned long g_count = 0;
unsigned long g_fail_at = 0;
unsigned long g_burst = 1;
bool g_failed = false;

CodeRange g_library{0, 0};
std::vector<CodeRange> g_resident;

// ---- Live allocations: open addressing, linear probing ------------------------

constexpr size_t kSlots = size_t{1} << 16;
struct Slot {
  void* pointer;
  Live live;
};
Slot g_slots[kSlots];
size_t g_live = 0;

size_t Home(const void* pointer) {
  const auto v = reinterpret_cast<uintptr_t>(pointer);
  return static_cast<size_t>((v >> 4) * 0x9E3779B97F4A7C15ull >> 48) & (kSlots - 1);
}

void Track(void* pointer, size_t size, const void* caller) {
  // A table that is nearly full would slow every lookup; the reads make a
  // few thousand allocations at most, so this never happens in practice.
  if (g_live + 1 >= kSlots / 2) __builtin_trap();
  size_t i = Home(pointer);
  while (g_slots[i].pointer != nullptr) i = (i + 1) & (kSlots - 1);
  g_slots[i].pointer = pointer;
  g_slots[i].live = Live{pointer, size, g_count, caller};
  ++g_live;
}

// Removes the pointer when tracked; backward-shift deletion keeps every
// remaining entry reachable from its home slot.
void Untrack(void* pointer) {
  if (pointer == nullptr || g_live == 0) return;
  size_t i = Home(pointer);
  while (g_slots[i].pointer != pointer) {
    if (g_slots[i].pointer == nullptr) return;
    i = (i + 1) & (kSlots - 1);
  }
  g_slots[i].pointer = nullptr;
  --g_live;
  for (size_t j = (i + 1) & (kSlots - 1); g_slots[j].pointer != nullptr; j = (j + 1) & (kSlots - 1)) {
    const size_t home = Home(g_slots[j].pointer);
    // Move j into the hole at i when its home is not in (i, j] cyclically.
    const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (!stays) {
      g_slots[i] = g_slots[j];
      g_slots[j].pointer = nullptr;
      i = j;
    }
  }
}

void ClearTable() {
  std::memset(g_slots, 0, sizeof g_slots);
  g_live = 0;
}

// ---- Whose allocation: the driver's or not --------------------------------------

bool In(const CodeRange& range, uintptr_t ip) { return ip >= range.begin && ip < range.end; }

struct Walk {
  bool driver = false;
  int frames = 0;
};

// Walks up from the allocation to the first frame that decides: the
// library's own code (the library called whatever allocates) or a driver's.
_Unwind_Reason_Code Visit(_Unwind_Context* context, void* arg) {
  Walk* walk = static_cast<Walk*>(arg);
  if (++walk->frames > 128) return _URC_END_OF_STACK;
  const uintptr_t ip = _Unwind_GetIP(context);
  if (In(g_library, ip)) return _URC_END_OF_STACK;
  for (const CodeRange& range : g_resident)
    if (In(range, ip)) return _URC_NO_REASON;
  // Neither: a module loaded during the call. Named by the platform layer,
  // which allocates (passed through, t_busy is set).
  const std::string path = kx::os::ModulePathOf(reinterpret_cast<const void*>(ip));
  if (path.find("/SSCardDriver_") != std::string::npos) {
    walk->driver = true;
    return _URC_END_OF_STACK;
  }
  return _URC_NO_REASON;
}

bool DriverOnStack() {
  Walk walk;
  t_busy = true;
  _Unwind_Backtrace(Visit, &walk);
  t_busy = false;
  return walk.driver;
}

// ---- The one gate of every allocation -----------------------------------------

enum class Gate { Pass, Count, Fail };

Gate Admit() {
  if (!t_armed || t_busy) return Gate::Pass;
  if (DriverOnStack()) return Gate::Pass;
  ++g_count;
  if (g_fail_at != 0 && g_count >= g_fail_at && g_count - g_fail_at < g_burst) {
    g_failed = true;
    errno = ENOMEM;  // as glibc's malloc sets it
    return Gate::Fail;
  }
  return Gate::Count;
}

void* Allocate(size_t size, size_t alignment, const void* caller) {
  const Gate gate = Admit();
  if (gate == Gate::Fail) return nullptr;
  void* p = alignment != 0 ? __libc_memalign(alignment, size) : __libc_malloc(size);
  if (p != nullptr && gate == Gate::Count) Track(p, size, caller);
  return p;
}

void Release(void* pointer) {
  if (pointer == nullptr) return;
  Untrack(pointer);
  __libc_free(pointer);
}

void* NewOrThrow(size_t size, size_t alignment, const void* caller) {
  void* p = Allocate(size == 0 ? 1 : size, alignment, caller);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void SetModules(const CodeRange& library, const std::vector<CodeRange>& resident) {
  g_library = library;
  g_resident = resident;
}

void Arm(unsigned long fail_at, unsigned long burst) {
  ClearTable();
  g_count = 0;
  g_fail_at = fail_at;
  g_burst = burst;
  g_failed = false;
  t_armed = true;
}

void Disarm() { t_armed = false; }

unsigned long Allocations() { return g_count; }
bool FailureInjected() { return g_failed; }

std::vector<Live> LiveAllocations() {
  std::vector<Live> live;
  for (const Slot& slot : g_slots)
    if (slot.pointer != nullptr) live.push_back(slot.live);
  std::sort(live.begin(), live.end(),
            [](const Live& a, const Live& b) { return a.number < b.number; });
  return live;
}

}  // namespace allocfail

// ---- The replacements ------------------------------------------------------------

using allocfail::Allocate;
using allocfail::NewOrThrow;
using allocfail::Release;

#define KX_CALLER __builtin_return_address(0)

extern "C" {

void* malloc(size_t size) { return Allocate(size, 0, KX_CALLER); }

void* calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* p = Allocate(count * size, 0, KX_CALLER);
  if (p != nullptr) std::memset(p, 0, count * size);
  return p;
}

void* realloc(void* pointer, size_t size) {
  if (pointer == nullptr) return Allocate(size, 0, KX_CALLER);
  if (size == 0) {
    Release(pointer);
    return nullptr;
  }
  const allocfail::Gate gate = allocfail::Admit();
  if (gate == allocfail::Gate::Fail) return nullptr;  // the old block stays valid
  void* q = __libc_realloc(pointer, size);
  if (q != nullptr) {
    // A block of the armed span stays tracked when it moves.
    allocfail::Untrack(pointer);
    if (gate == allocfail::Gate::Count) allocfail::Track(q, size, KX_CALLER);
  }
  return q;
}

void free(void* pointer) { Release(pointer); }

}  // extern "C"

void* operator new(size_t size) { return NewOrThrow(size, 0, KX_CALLER); }
void* operator new[](size_t size) { return NewOrThrow(size, 0, KX_CALLER); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size == 0 ? 1 : size, 0, KX_CALLER);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size == 0 ? 1 : size, 0, KX_CALLER);
}
void* operator new(size_t size, std::align_val_t al) {
  return NewOrThrow(size, static_cast<size_t>(al), KX_CALLER);
}
void* operator new[](size_t size, std::align_val_t al) {
  return NewOrThrow(size, static_cast<size_t>(al), KX_CALLER);
}
void* operator new(size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return Allocate(size == 0 ? 1 : size, static_cast<size_t>(al), KX_CALLER);
}
void* operator new[](size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return Allocate(size == 0 ? 1 : size, static_cast<size_t>(al), KX_CALLER);
}

void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
