#include "drivers/driver_loader.h"

#include <cstring>

#include "drivers/driver_table.h"
#include "platform/platform.h"

namespace kx {
namespace {

template <typename Fn>
Fn Lookup(const LoadedDriver& driver, const char* name) {
  return reinterpret_cast<Fn>(os::FindSymbol(driver.handle, name));
}

std::string FileName(const char* base_name) {
  return base_name != nullptr ? std::string(base_name) + os::kLibrarySuffix
                              : std::string("the driver");
}

// The word size of this build, which its drivers must have.
std::string WrongFormatText() {
  return "not a " + std::to_string(sizeof(void*) * 8) + "-bit library";
}

const char* KindText(os::LoadFailureKind kind) {
  switch (kind) {
    case os::LoadFailureKind::FileNotThere: return "file not there";
    case os::LoadFailureKind::DependencyMissing: return "a library it needs is missing";
    case os::LoadFailureKind::WrongFormat: return nullptr;  // WrongFormatText
    default: return "the system's error above";
  }
}

std::string SearchedLine(const char* base_name, const std::string& kind) {
  return FileName(base_name) + ": searched " + DriverFolder() + ": " + kind;
}

}  // namespace

LoadedDriver::~LoadedDriver() { UnloadReaderDriver(this); }

std::string DriverFolder() {
  const std::string path = os::ModulePathOf(reinterpret_cast<const void*>(&DriverFolder));
  const size_t last = path.rfind(os::kPathSeparator);
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

int LoadReaderDriver(int driver_type, LoadedDriver* driver) {
  UnloadReaderDriver(driver);
  driver->failure.clear();
  driver->failure_detail.clear();
  const char* base_name = DriverBaseName(driver_type);
  if (base_name == nullptr) {
    driver->failure = "no reader driver of type " + std::to_string(driver_type);
    return -1;
  }
  os::LibraryLoadFailure failure;
  void* handle = os::LoadDriverLibraryFrom(DriverFolder(), base_name, &failure);
  if (handle == nullptr) {
    driver->failure = FileName(base_name) + ": cannot load: " + failure.system_error;
    const char* kind = KindText(failure.kind);
    driver->failure_detail = SearchedLine(base_name, kind != nullptr ? kind : WrongFormatText());
    return -1;
  }
  driver->handle = handle;
  driver->base_name = base_name;
  return 0;
}

ReadCardStep1Fn FindStep1(const LoadedDriver& driver) {
  return driver.handle != nullptr ? Lookup<ReadCardStep1Fn>(driver, "iReadCardBas_HSM_Step1")
                                  : nullptr;
}

ReadCardStep2Fn FindStep2(const LoadedDriver& driver) {
  return driver.handle != nullptr ? Lookup<ReadCardStep2Fn>(driver, "iReadCardBas_HSM_Step2")
                                  : nullptr;
}

void NoteMissingEntryPoint(LoadedDriver* driver, const char* entry_point) {
  driver->failure = FileName(driver->base_name) + ": no entry point " + entry_point;
  driver->failure_detail =
      SearchedLine(driver->base_name, std::string("entry point missing (") + entry_point + ")");
}

void UnloadReaderDriver(LoadedDriver* driver) {
  if (driver->handle != nullptr) os::FreeLibraryHandle(driver->handle);
  driver->handle = nullptr;
  driver->base_name = nullptr;
}

bool CallReadCardBas(const LoadedDriver& driver, char* buffer, int* code) {
  if (driver.handle == nullptr) return false;
  const auto read_card_bas = Lookup<ReadCardBasFn>(driver, "iReadCardBas");
  if (read_card_bas == nullptr) return false;
  *code = read_card_bas(kDriverReadArgument, buffer);
  return true;
}

int ProbeReaderDriver(LoadedDriver* driver, char* buffer, int* first_read) {
  for (int type = kFirstDriverType; type <= kLastDriverType; ++type) {
    if (LoadReaderDriver(type, driver) != 0) return kOutcomeDriverLoadFailed;
    int code = 0;
    if (!CallReadCardBas(*driver, buffer, &code)) {
      NoteMissingEntryPoint(driver, "iReadCardBas");
      UnloadReaderDriver(driver);
      return kOutcomeDriverLoadFailed;
    }
    if (code != kDriverNoReader) {
      *first_read = code;
      return kProbeFound;
    }
    UnloadReaderDriver(driver);
  }
  return kOutcomeNoReader;
}

int RunTestConnect(std::string* failure, std::string* failure_detail, const char** answered) {
  char buffer[kDriverCallBufferSize];
  std::memset(buffer, 0, sizeof buffer);
  int first_read = 0;
  LoadedDriver driver;
  const int outcome = ProbeReaderDriver(&driver, buffer, &first_read);
  if (outcome == kOutcomeDriverLoadFailed) {
    *failure = driver.failure;
    *failure_detail = driver.failure_detail;
  }
  if (outcome == kProbeFound && answered != nullptr) *answered = driver.base_name;
  return outcome;
}

}  // namespace kx
