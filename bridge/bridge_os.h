// What the 64-bit bridge needs of the operating system: the reading process
// (started, written to, read from, ended), a clock, the setting of the
// deployment's hsmconfig.ini and the lock of the exports. win32/ implements
// it for the shipped DLL; the tests give it a scripted stand-in. Only the
// file that implements it includes windows.h.
#pragma once

#include <cstddef>

namespace kx::bridge::os {

// A running reading process and the two pipes to it; opaque.
struct Process;

// Starts the reading process (..\kxhost.exe --pipe, beside the deployment's
// kxcard.dll), in a job object that ends it when the host's handle closes.
// Null when it cannot be started.
Process* StartReadingProcess();

// False once the process has ended (its pipe may still hold an answer).
bool IsRunning(Process* process);

enum class Io {
  kDone,      // every byte was moved
  kBroken,    // the pipe broke: the process closed it or ended
  kTimedOut,  // the deadline passed first
};

// Moves exactly `size` bytes, waiting until `deadline_ms` of NowMs() at most.
Io WriteAll(Process* process, const unsigned char* data, size_t size,
            unsigned long long deadline_ms);
Io ReadExact(Process* process, unsigned char* data, size_t size,
             unsigned long long deadline_ms);

// Ends the process at once and frees what it held. Null is allowed.
void EndProcess(Process* process);

// Milliseconds of a monotonic clock.
unsigned long long NowMs();

// The value of [section] key in the deployment folder's hsmconfig.ini
// (ASCII), empty when it is missing; at most size - 1 characters.
void ReadDeploymentSetting(const char* section, const char* key, char* value, size_t size);

// The lock of the exports: calls of overlapping host threads take turns.
void LockCalls();
void UnlockCalls();

}  // namespace kx::bridge::os
