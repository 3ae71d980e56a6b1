// Loading the reader driver of a call and probing for the attached reader.
// Each call owns the driver it loads: a LoadedDriver created by the call and
// passed down, which unloads the driver when it goes out of scope.
#pragma once

#include <string>

#include "drivers/driver_contract.h"

namespace kx {

// One loaded driver with its entry points (a missing one stays null). Not
// copyable: exactly one owner unloads the handle.
struct LoadedDriver {
  void* handle = nullptr;  // null when no driver is loaded
  ReadCardBasFn read_card_bas = nullptr;
  ReadCardStep1Fn step1 = nullptr;
  ReadCardStep2Fn step2 = nullptr;
  // Why the driver counts as one that did not load: its file and the
  // system's error, or the entry point it lacks. For the diagnostics.
  std::string failure;
  const char* base_name = nullptr;  // the loaded driver's, see drivers/driver_names.h

  LoadedDriver() = default;
  LoadedDriver(const LoadedDriver&) = delete;
  LoadedDriver& operator=(const LoadedDriver&) = delete;
  ~LoadedDriver();
};

// Probe outcomes: kProbeFound, kOutcomeDriverLoadFailed, kOutcomeNoReader.
constexpr int kProbeFound = 0;

// Loads the driver of a type into `driver` and looks up its entry points. A
// driver still loaded there is unloaded first, never overwritten. 0, or -1
// when the type is outside 1 to 5 or the file cannot be loaded (with the
// reason in `failure`).
int LoadReaderDriver(int driver_type, LoadedDriver* driver);

// Records in `failure` that the loaded driver lacks an entry point.
void NoteMissingEntryPoint(LoadedDriver* driver, const char* entry_point);

// Releases the driver; afterwards none counts as loaded there.
void UnloadReaderDriver(LoadedDriver* driver);

// Calls the driver's iReadCardBas(3, buffer). False, without calling, when
// the driver lacks that entry point.
bool CallReadCardBas(const LoadedDriver& driver, char* buffer, int* code);

// Tries the types 1 to 5 in turn with the caller's cleared buffer. On
// kProbeFound the answering driver stays loaded in `driver` and *first_read
// holds its basic-read code; otherwise none is loaded. A driver without
// iReadCardBas ends the probe with kOutcomeDriverLoadFailed.
int ProbeReaderDriver(LoadedDriver* driver, char* buffer, int* first_read);

// TestConnect: probe, unload, report 0, -998 or -997; for -998 the reason
// goes to `failure`. With 0, `answered` (when given) receives the base name
// of the driver that answered.
int RunTestConnect(std::string* failure, const char** answered = nullptr);

}  // namespace kx
