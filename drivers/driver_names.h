// The five reader drivers by type (1 to 5, the probing order), as base names:
// the platform adds its suffix (".dll" on Windows, ".so" elsewhere). The
// build reads the names from here too (simulators/simreader/CMakeLists.txt).
#pragma once

namespace kx {

inline constexpr const char* kDriverBaseNames[] = {
    "SSCardDriver_MH_KX",
    "SSCardDriver_DC_KX",
    "SSCardDriver_WX_KX",
    "SSCardDriver_SJ_KX",
    "SSCardDriver_MT3_KX",
};

}  // namespace kx
