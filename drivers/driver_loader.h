// Loading the reader driver of a call, probing for the attached reader and
// calling the driver's entry points. Each call owns the driver it loads: a
// LoadedDriver in the call's record, which unloads the driver when it goes
// out of scope.
#pragma once

#include <string>

#include "drivers/driver_contract.h"

namespace kx {

// One loaded driver. Its entry points are looked up when they are called (a
// plain read needs one of the three). Not copyable: exactly one owner unloads
// the handle.
struct LoadedDriver {
  void* handle = nullptr;           // null when no driver is loaded
  const char* base_name = nullptr;  // the loaded driver's, see drivers/driver_names.h
  std::string folder;               // the folder it was loaded from

  LoadedDriver() = default;
  LoadedDriver(const LoadedDriver&) = delete;
  LoadedDriver& operator=(const LoadedDriver&) = delete;
  ~LoadedDriver();
};

// What a step with the drivers came to: `code` is 0, or an outcome
// (kOutcomeDriverLoadFailed, kOutcomeNoReader). A driver that counts as not
// loaded comes with its reason.
struct DriverStatus {
  int code = 0;
  // Why the driver counts as one that did not load: its file and the
  // system's error, or the entry point it lacks. The console line.
  std::string console_line;
  // For the log alone: the folder searched and which kind of failure it is
  // ("file not there", "a library it needs is missing", "not a 32-bit
  // library", "entry point missing (...)"); may be empty.
  std::string log_detail;
};

// Size of the buffers that the library hands to a driver's calls: zeroed,
// and larger than the contract's kDriverBufferSize, of which alone the
// library reads, so that a driver that writes past the contract's size
// neither overflows nor corrupts anything.
constexpr int kDriverCallBufferSize = 4 * kDriverBufferSize;

// The three entry points of the contract that the library calls.
enum class DriverEntry {
  ReadCardBas,  // iReadCardBas(3, out)
  Step1,        // iReadCardBas_HSM_Step1(3, out)
  Step2,        // iReadCardBas_HSM_Step2(in, out)
};

// Loads the driver of a type from `folder` (separator included) into
// `driver`. A driver still loaded there is unloaded first, never
// overwritten. kOutcomeDriverLoadFailed with the reason when the type is
// outside 1 to 5 or the file cannot be loaded.
DriverStatus LoadReaderDriver(int driver_type, const std::string& folder, LoadedDriver* driver);

// Releases the driver; afterwards none counts as loaded there.
void UnloadReaderDriver(LoadedDriver* driver);

// The rule for every entry point: a loaded driver that lacks the one a step
// needs counts as one that did not load (kOutcomeDriverLoadFailed, with the
// entry point named). 0 when the driver has it.
DriverStatus CheckEntryPoint(const LoadedDriver& driver, DriverEntry entry);

// Calls one entry point of the loaded driver on `buffer` (kDriverCallBufferSize
// bytes); `input` is the second step's input text, the other two take 3. The
// driver's result goes to *result. Without the entry point, CheckEntryPoint's
// status, and nothing is called.
DriverStatus CallDriver(const LoadedDriver& driver, DriverEntry entry, const char* input,
                        char* buffer, int* result);

// Tries the types 1 to 5 in turn from `folder` with the caller's cleared
// buffer (of kDriverCallBufferSize bytes). With code 0 the answering driver
// stays loaded in `driver` and *first_read holds its basic-read code;
// otherwise (kOutcomeDriverLoadFailed, kOutcomeNoReader) none is loaded. A
// driver without iReadCardBas ends the probe with kOutcomeDriverLoadFailed.
DriverStatus ProbeReaderDriver(const std::string& folder, LoadedDriver* driver, char* buffer,
                               int* first_read);

}  // namespace kx
