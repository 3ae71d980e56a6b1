/*
 * Looks up a driver type's base name in an array whose length is checked at compile time.
 */
#include "drivers/driver_table.h"

#include "drivers/driver_names.h"

namespace kx {

static_assert(sizeof kDriverBaseNames / sizeof kDriverBaseNames[0] ==
                  kLastDriverType - kFirstDriverType + 1,
              "one name for each driver type");

const char* DriverBaseName(int driver_type) {
  if (driver_type < kFirstDriverType || driver_type > kLastDriverType) return nullptr;
  // Types start at 1: type 1 reads entry 0, type 5 entry 4.
  return kDriverBaseNames[driver_type - kFirstDriverType];
}

}  // namespace kx
