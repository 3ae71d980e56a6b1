// The five driver types, in probing order, and their files.
#pragma once

namespace kx {

constexpr int kFirstDriverType = 1;
constexpr int kLastDriverType = 5;

// The driver's base name (drivers/driver_names.h), or null for a type
// outside 1 to 5.
const char* DriverBaseName(int driver_type);

}  // namespace kx
