// The entry points that every reader driver exports by name. On Windows they
// use the Win32 API calling convention; elsewhere the C convention.
#pragma once

#include "codes/outcome_codes.h"

// The drivers' calling convention.
#if defined(_WIN32)
#define KX_DRIVER_CALL __stdcall
#else
#define KX_DRIVER_CALL
#endif

namespace kx {

// Size of every driver output buffer; a driver writes at most this many
// bytes, terminating NUL included.
constexpr int kDriverBufferSize = 1024;

// The first argument of the read calls is always 3.
constexpr int kDriverReadArgument = 3;

// iReadCardBas(3, out): basic read, a card information record on success.
using ReadCardBasFn = int(KX_DRIVER_CALL*)(int, char*);
// iReadCardBas_HSM_Step1(3, out): first step, a first-step record on success.
using ReadCardStep1Fn = int(KX_DRIVER_CALL*)(int, char*);
// iReadCardBas_HSM_Step2(in, out): second step, a card information record.
using ReadCardStep2Fn = int(KX_DRIVER_CALL*)(const char*, char*);

// The results the library acts on (kDriverNoReader, IsContinuationCode) are
// in codes/outcome_codes.h.

}  // namespace kx
