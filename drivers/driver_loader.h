// The loaded reader driver (process-wide, at most one) and probing for the
// attached reader. Calls must not overlap: the host makes one call at a time.
#pragma once

#include "drivers/driver_contract.h"

namespace kx {

struct LoadedDriver {
  void* handle = nullptr;  // null when no driver is loaded
  ReadCardBasFn read_card_bas = nullptr;
  ReadCardStep1Fn step1 = nullptr;
  ReadCardStep2Fn step2 = nullptr;
};

// Probe outcomes.
constexpr int kProbeFound = 0;
constexpr int kProbeLoadFailed = -998;
constexpr int kProbeNoReader = -997;

const LoadedDriver& CurrentDriver();
bool IsDriverLoaded();

// Loads the driver of a type and looks up its entry points (a missing one
// stays null). 0, or -1 when the type is outside 1 to 5 or the file cannot be
// loaded.
int LoadReaderDriver(int driver_type);

// Releases the loaded driver; afterwards none counts as loaded.
void UnloadReaderDriver();

// Calls the loaded driver's iReadCardBas(3, buffer). False, without calling,
// when the driver lacks that entry point.
bool CallReadCardBas(char* buffer, int* code);

// Tries the types 1 to 5 in turn with the caller's cleared buffer. On
// kProbeFound the answering driver stays loaded and *first_read holds its
// basic-read code; otherwise no driver is loaded. A driver without
// iReadCardBas ends the probe with kProbeLoadFailed.
int ProbeReaderDriver(char* buffer, int* first_read);

// TestConnect: probe, unload, report 0, -998 or -997.
int RunTestConnect();

}  // namespace kx
