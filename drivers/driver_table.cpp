#include "drivers/driver_table.h"

#include "drivers/driver_contract.h"

namespace kx {

const char* DriverFileName(int driver_type) {
  static const char* const kFiles[] = {
      "SSCardDriver_MH_KX.dll", "SSCardDriver_DC_KX.dll", "SSCardDriver_WX_KX.dll",
      "SSCardDriver_SJ_KX.dll", "SSCardDriver_MT3_KX.dll",
  };
  if (driver_type < kFirstDriverType || driver_type > kLastDriverType) return nullptr;
  return kFiles[driver_type - kFirstDriverType];
}

}  // namespace kx
