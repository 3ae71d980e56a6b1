/*
 * Loads one reader driver at a time into the caller's LoadedDriver, looks up its entry points by
 * name at the time of use and calls them. Load failures and missing entry points both become
 * kOutcomeDriverLoadFailed, with one text for the console and one for the log. Probing goes
 * through the driver types in order with the same load, call and unload functions, so the driver
 * that answers is left in place for later steps.
 */
#include "drivers/driver_loader.h"

#include <utility>

#include "drivers/driver_table.h"
#include "platform/platform.h"

namespace kx {
namespace {

const char* EntryName(DriverEntry entry) {
  switch (entry) {
    case DriverEntry::ReadCardBas: return "iReadCardBas";
    case DriverEntry::Step1: return "iReadCardBas_HSM_Step1";
    default: return "iReadCardBas_HSM_Step2";
  }
}

void* FindEntry(const LoadedDriver& driver, DriverEntry entry) {
  return driver.handle != nullptr ? os::FindSymbol(driver.handle, EntryName(entry)) : nullptr;
}

// A null base name occurs when no driver is loaded; the message then uses a general phrase.
std::string FileName(const char* base_name) {
  return base_name != nullptr ? std::string(base_name) + os::kLibrarySuffix
                              : std::string("the driver");
}

// The word size of this build, which its drivers must have.
std::string WrongFormatText() {
  // Pointer size in bits: 8 bytes give "not a 64-bit library", 4 bytes "not a 32-bit library".
  return "not a " + std::to_string(sizeof(void*) * 8) + "-bit library";
}

// Null for the wrong format, whose text is built at run time and so cannot be returned as a
// literal; the caller puts WrongFormatText in its place.
const char* KindText(os::LoadFailureKind kind) {
  switch (kind) {
    case os::LoadFailureKind::FileNotThere: return "file not there";
    case os::LoadFailureKind::DependencyMissing: return "a library it needs is missing";
    case os::LoadFailureKind::WrongFormat: return nullptr;  // WrongFormatText
    default: return "the system's error above";
  }
}

std::string SearchedLine(const char* base_name, const std::string& folder,
                         const std::string& kind) {
  return FileName(base_name) + ": searched " + folder + ": " + kind;
}

DriverStatus LoadFailed(std::string console_line, std::string log_detail) {
  DriverStatus status;
  status.code = kOutcomeDriverLoadFailed;
  status.console_line = std::move(console_line);
  status.log_detail = std::move(log_detail);
  return status;
}

}  // namespace

LoadedDriver::~LoadedDriver() { UnloadReaderDriver(this); }

DriverStatus LoadReaderDriver(int driver_type, const std::string& folder, LoadedDriver* driver) {
  // Done before the type is checked, so a failed load also leaves no driver in place.
  UnloadReaderDriver(driver);
  const char* base_name = DriverBaseName(driver_type);
  // There is no file to search for, so the log detail stays empty.
  if (base_name == nullptr)
    return LoadFailed("no reader driver of type " + std::to_string(driver_type), std::string());
  os::LibraryLoadFailure failure;
  void* handle = os::LoadDriverLibraryFrom(folder, base_name, &failure);
  if (handle == nullptr) {
    const char* kind = KindText(failure.kind);
    return LoadFailed(FileName(base_name) + ": cannot load: " + failure.system_error,
                      SearchedLine(base_name, folder, kind != nullptr ? kind : WrongFormatText()));
  }
  // The fields are set only after a successful load, so the handle and base name are either both
  // set or both null.
  driver->handle = handle;
  driver->base_name = base_name;
  driver->folder = folder;
  return DriverStatus();
}

// Clearing the handle makes a second call harmless, which matters because the destructor also runs
// after an explicit unload. The folder is left as it was.
void UnloadReaderDriver(LoadedDriver* driver) {
  if (driver->handle != nullptr) os::FreeLibraryHandle(driver->handle);
  driver->handle = nullptr;
  driver->base_name = nullptr;
}

DriverStatus CheckEntryPoint(const LoadedDriver& driver, DriverEntry entry) {
  if (FindEntry(driver, entry) != nullptr) return DriverStatus();
  const char* name = EntryName(entry);
  return LoadFailed(FileName(driver.base_name) + ": no entry point " + name,
                    SearchedLine(driver.base_name, driver.folder,
                                 std::string("entry point missing (") + name + ")"));
}

DriverStatus CallDriver(const LoadedDriver& driver, DriverEntry entry, const char* input,
                        char* buffer, int* result) {
  void* found = FindEntry(driver, entry);
  // CheckEntryPoint repeats the lookup to build the failure texts; *result is left untouched.
  if (found == nullptr) return CheckEntryPoint(driver, entry);
  switch (entry) {
    case DriverEntry::ReadCardBas:
      *result = reinterpret_cast<ReadCardBasFn>(found)(kDriverReadArgument, buffer);
      break;
    case DriverEntry::Step1:
      *result = reinterpret_cast<ReadCardStep1Fn>(found)(kDriverReadArgument, buffer);
      break;
    case DriverEntry::Step2:
      *result = reinterpret_cast<ReadCardStep2Fn>(found)(input, buffer);
      break;
  }
  return DriverStatus();
}

DriverStatus ProbeReaderDriver(const std::string& folder, LoadedDriver* driver, char* buffer,
                               int* first_read) {
  // The loop goes on to the next type only after kDriverNoReader. If type 1 reports no reader and
  // type 2 cannot be loaded, the probe ends with the load failure and types 3 to 5 are not tried.
  for (int type = kFirstDriverType; type <= kLastDriverType; ++type) {
    DriverStatus status = LoadReaderDriver(type, folder, driver);
    if (status.code != 0) return status;
    int code = 0;
    status = CallDriver(*driver, DriverEntry::ReadCardBas, nullptr, buffer, &code);
    if (status.code != 0) {
      UnloadReaderDriver(driver);
      return status;
    }
    // Any other code counts as an answer, even a failed read: the reader is there, and the caller
    // judges the code.
    if (code != kDriverNoReader) {
      *first_read = code;
      return status;
    }
    UnloadReaderDriver(driver);
  }
  DriverStatus none;
  none.code = kOutcomeNoReader;
  return none;
}

}  // namespace kx
