#include "drivers/driver_loader.h"

#include <cstring>

#include "drivers/driver_table.h"
#include "platform/platform.h"

namespace kx {
namespace {

LoadedDriver g_driver;

template <typename Fn>
Fn Lookup(void* handle, const char* name) {
  return reinterpret_cast<Fn>(os::FindSymbol(handle, name));
}

}  // namespace

const LoadedDriver& CurrentDriver() { return g_driver; }

bool IsDriverLoaded() { return g_driver.handle != nullptr; }

int LoadReaderDriver(int driver_type) {
  const char* file = DriverFileName(driver_type);
  if (file == nullptr) return -1;
  g_driver = LoadedDriver();
  g_driver.handle = os::LoadDriverLibrary(file);
  if (g_driver.handle == nullptr) return -1;
  g_driver.read_card_bas = Lookup<ReadCardBasFn>(g_driver.handle, "iReadCardBas");
  g_driver.step1 = Lookup<ReadCardStep1Fn>(g_driver.handle, "iReadCardBas_HSM_Step1");
  g_driver.step2 = Lookup<ReadCardStep2Fn>(g_driver.handle, "iReadCardBas_HSM_Step2");
  return 0;
}

void UnloadReaderDriver() {
  if (g_driver.handle != nullptr) os::FreeLibraryHandle(g_driver.handle);
  g_driver = LoadedDriver();
}

bool CallReadCardBas(char* buffer, int* code) {
  if (g_driver.read_card_bas == nullptr) return false;
  *code = g_driver.read_card_bas(kDriverReadArgument, buffer);
  return true;
}

int ProbeReaderDriver(char* buffer, int* first_read) {
  for (int type = kFirstDriverType; type <= kLastDriverType; ++type) {
    if (LoadReaderDriver(type) != 0) return kProbeLoadFailed;
    int code = 0;
    if (!CallReadCardBas(buffer, &code)) {
      UnloadReaderDriver();
      return kProbeLoadFailed;
    }
    if (code != kDriverNoReader) {
      *first_read = code;
      return kProbeFound;
    }
    UnloadReaderDriver();
  }
  return kProbeNoReader;
}

int RunTestConnect() {
  char buffer[kDriverBufferSize];
  std::memset(buffer, 0, sizeof buffer);
  int first_read = 0;
  const int outcome = ProbeReaderDriver(buffer, &first_read);
  if (outcome == kProbeFound) UnloadReaderDriver();
  return outcome;
}

}  // namespace kx
