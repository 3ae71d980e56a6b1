// Loading the reader driver of a call and probing for the attached reader.
// Each call owns the driver it loads: a LoadedDriver created by the call and
// passed down, which unloads the driver when it goes out of scope.
#pragma once

#include <string>

#include "drivers/driver_contract.h"

namespace kx {

// One loaded driver. Its entry points are looked up when they are called (a
// plain read needs one of the three). Not copyable: exactly one owner unloads
// the handle.
struct LoadedDriver {
  void* handle = nullptr;  // null when no driver is loaded
  // Why the driver counts as one that did not load: its file and the
  // system's error, or the entry point it lacks. The console line.
  std::string failure;
  // For the log alone: the folder searched and which kind of failure it is
  // ("file not there", "a library it needs is missing", "not a 32-bit
  // library", "entry point missing").
  std::string failure_detail;
  const char* base_name = nullptr;  // the loaded driver's, see drivers/driver_names.h

  LoadedDriver() = default;
  LoadedDriver(const LoadedDriver&) = delete;
  LoadedDriver& operator=(const LoadedDriver&) = delete;
  ~LoadedDriver();
};

// Size of the buffers that the library hands to a driver's calls: zeroed,
// and larger than the contract's kDriverBufferSize, of which alone the
// library reads, so that a driver that writes past the contract's size
// neither overflows nor corrupts anything.
constexpr int kDriverCallBufferSize = 4 * kDriverBufferSize;

// The folder that drivers are loaded from: the library's own, separator
// included.
std::string DriverFolder();

// The entry points of the loaded driver, looked up now; null when it lacks
// one or none is loaded.
ReadCardStep1Fn FindStep1(const LoadedDriver& driver);
ReadCardStep2Fn FindStep2(const LoadedDriver& driver);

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

// Calls the driver's iReadCardBas(3, buffer) on a buffer of
// kDriverCallBufferSize bytes. False, without calling, when the driver lacks
// that entry point.
bool CallReadCardBas(const LoadedDriver& driver, char* buffer, int* code);

// Tries the types 1 to 5 in turn with the caller's cleared buffer (of
// kDriverCallBufferSize bytes). On
// kProbeFound the answering driver stays loaded in `driver` and *first_read
// holds its basic-read code; otherwise none is loaded. A driver without
// iReadCardBas ends the probe with kOutcomeDriverLoadFailed.
int ProbeReaderDriver(LoadedDriver* driver, char* buffer, int* first_read);

// TestConnect: probe, unload, report 0, -998 or -997; for -998 the reason
// goes to `failure` and `failure_detail` (see LoadedDriver). With 0,
// `answered` (when given) receives the base name of the driver that answered.
int RunTestConnect(std::string* failure, std::string* failure_detail,
                   const char** answered = nullptr);

}  // namespace kx
