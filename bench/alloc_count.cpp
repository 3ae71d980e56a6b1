// The replaceable operator new, counted. Deletion is the runtime's usual
// free(); only the number of allocations is of interest.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "bench/bench_common.h"

namespace {

// Atomic, as threads may allocate at the same time; relaxed order is enough because no other data
// depends on the count.
std::atomic<std::uint64_t> g_new_calls{0};

void* Allocate(std::size_t size) {
  g_new_calls.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would pass for exhausted memory, so a request for 0 bytes
  // asks for 1.
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}

// Reports failure as null instead of throwing; the call is counted even then.
void* AllocateNoThrow(std::size_t size) noexcept {
  g_new_calls.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size != 0 ? size : 1);
}

}  // namespace

std::uint64_t kxbench::NewCalls() { return g_new_calls.load(std::memory_order_relaxed); }

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size);
}
// Every form of delete must end in free(), since the forms of new above take their memory from
// malloc. The sized ones can ignore the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
