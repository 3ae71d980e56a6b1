// The five driver types and their files, in probing order.
#pragma once

namespace kx {

constexpr int kFirstDriverType = 1;
constexpr int kLastDriverType = 5;

// The driver's Windows file name, or null for a type outside 1 to 5.
const char* DriverFileName(int driver_type);

}  // namespace kx
