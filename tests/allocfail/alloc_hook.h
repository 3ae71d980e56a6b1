// The test program's own allocator: global operator new and delete in all
// their forms and malloc, calloc, realloc and free, all passed on to glibc's
// allocator. Being defined in the executable, they interpose the library's
// (and libstdc++'s, glibc's, the dynamic loader's) calls of the same names.
//
// While armed, on the arming thread, every allocation gets a number (1, 2,
// ...); those of a chosen span fail (nullptr with errno ENOMEM, or
// std::bad_alloc from the throwing forms of operator new), the others
// succeed. Allocations
// made while armed are tracked until they are freed, with the address of
// their caller, so that what is still live after the call can be listed.
// The hook itself never allocates while it counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace allocfail {

// One allocation made while armed and not freed (yet).
struct Live {
  const void* pointer;
  size_t size;
  unsigned long number;
  const void* caller;  // the code that called malloc or operator new
};

// Executable code of a module: [begin, end).
struct CodeRange {
  uintptr_t begin;
  uintptr_t end;
};

// The code of the library under test, and of every other module that stays
// loaded while the calls run (the program, glibc, libstdc++, ...). Code
// outside them is named with the platform layer: a reader driver's code on
// the stack makes an allocation the driver's.
void SetModules(const CodeRange& library, const std::vector<CodeRange>& resident);

// Starts counting from 0; the allocations numbered fail_at to
// fail_at + burst - 1 fail (fail_at 0: none does). Allocations made while a
// reader driver's code is on the stack are neither counted nor failed nor
// tracked: the drivers are outside systems.
void Arm(unsigned long fail_at, unsigned long burst);
void Disarm();

// Of the last armed span.
unsigned long Allocations();
bool FailureInjected();
// Allocations of the last armed span that are still live, in order of their
// numbers. Frees after the span still count.
std::vector<Live> LiveAllocations();

}  // namespace allocfail
