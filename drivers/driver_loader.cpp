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
  const char* file = DriverFileName(driver_type);
  if (file == nullptr) return -1;
  void* handle = os::LoadDriverLibrary(file);
  if (handle == nullptr) return -1;
  driver->handle = handle;
  driver->read_card_bas = Lookup<ReadCardBasFn>(handle, "iReadCardBas");
  driver->step1 = Lookup<ReadCardStep1Fn>(handle, "iReadCardBas_HSM_Step1");
  driver->step2 = Lookup<ReadCardStep2Fn>(handle, "iReadCardBas_HSM_Step2");
  return 0;
}

void UnloadReaderDriver(LoadedDriver* driver) {
  if (driver->handle != nullptr) os::FreeLibraryHandle(driver->handle);
  driver->handle = nullptr;
  driver->read_card_bas = nullptr;
  driver->step1 = nullptr;
  driver->step2 = nullptr;
}

bool CallReadCardBas(const LoadedDriver& driver, char* buffer, int* code) {
  if (driver.read_card_bas == nullptr) return false;
  *code = driver.read_card_bas(kDriverReadArgument, buffer);
  return true;
}

int ProbeReaderDriver(LoadedDriver* driver, char* buffer, int* first_read) {
  for (int type = kFirstDriverType; type <= kLastDriverType; ++type) {
    if (LoadReaderDriver(type, driver) != 0) return kProbeLoadFailed;
    int code = 0;
    if (!CallReadCardBas(*driver, buffer, &code)) {
      UnloadReaderDriver(driver);
      return kProbeLoadFailed;
    }
    if (code != kDriverNoReader) {
      *first_read = code;
      return kProbeFound;
    }
    UnloadReaderDriver(driver);
  }
  return kProbeNoReader;
}

int RunTestConnect() {
  char buffer[kDriverBufferSize];
  std::memset(buffer, 0, sizeof buffer);
  int first_read = 0;
  LoadedDriver driver;
  return ProbeReaderDriver(&driver, buffer, &first_read);
}

}  // namespace kx
