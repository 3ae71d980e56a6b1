// The folder of the running test or benchmark program, where the build puts
// the library, the tools and the simulated drivers' folders beside it.
#pragma once

#include <filesystem>

#include "platform/platform.h"

namespace kxtest {

inline std::filesystem::path BinDir() {
  static const std::filesystem::path dir =
      std::filesystem::path(kx::os::ModulePathOf(reinterpret_cast<const void*>(&BinDir)))
          .parent_path();
  return dir;
}

}  // namespace kxtest
