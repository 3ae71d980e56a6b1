#include "drivers/driver_loader.h"

#include <cstring>

#include "drivers/driver_table.h"
#include "platform/platform.h"

namespace kx {
namespace {

template <typename Fn>
Fn Lookup(void* handle, const char* name) {
  return reinterpret_cast<Fn>(os::FindSymbol(handle, name));
}

}  // namespace

LoadedDriver::~LoadedDriver() { UnloadReaderDriver(this); }

int LoadReaderDriver(int driver_type, LoadedDriver* driver) {
  UnloadReaderDriver(driver);
  driver->failure.clear();
  const char* base_name = DriverBaseName(driver_type);
  if (base_name == nullptr) {
    driver->failure = "no reader driver of type " + std::to_string(driver_type);
    return -1;
  }
  std::string system_error;
  void* handle = os::LoadDriverLibrary(base_name, &system_error);
  if (handle == nullptr) {
    driver->failure = std::string(base_name) + os::kLibrarySuffix + ": cannot load: " + system_error;
    return -1;
  }
  driver->handle = handle;
  driver->base_name = base_name;
  driver->read_card_bas = Lookup<ReadCardBasFn>(handle, "iReadCardBas");
  driver->step1 = Lookup<ReadCardStep1Fn>(handle, "iReadCardBas_HSM_Step1");
  driver->step2 = Lookup<ReadCardStep2Fn>(handle, "iReadCardBas_HSM_Step2");
  return 0;
}

void NoteMissingEntryPoint(LoadedDriver* driver, const char* entry_point) {
  driver->failure = (driver->base_name != nullptr
                         ? std::string(driver->base_name) + os::kLibrarySuffix
                         : std::string("the driver")) +
                    ": no entry point " + entry_point;
}

void UnloadReaderDriver(LoadedDriver* driver) {
  if (driver->handle != nullptr) os::FreeLibraryHandle(driver->handle);
  driver->handle = nullptr;
  driver->read_card_bas = nullptr;
  driver->step1 = nullptr;
  driver->step2 = nullptr;
  driver->base_name = nullptr;
}

bool CallReadCardBas(const LoadedDriver& driver, char* buffer, int* code) {
  if (driver.read_card_bas == nullptr) return false;
  *code = driver.read_card_bas(kDriverReadArgument, buffer);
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

int RunTestConnect(std::string* failure, const char** answered) {
  char buffer[kDriverBufferSize];
  std::memset(buffer, 0, sizeof buffer);
  int first_read = 0;
  LoadedDriver driver;
  const int outcome = ProbeReaderDriver(&driver, buffer, &first_read);
  if (outcome == kOutcomeDriverLoadFailed) *failure = driver.failure;
  if (outcome == kProbeFound && answered != nullptr) *answered = driver.base_name;
  return outcome;
}

}  // namespace kx
