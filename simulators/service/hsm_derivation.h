// The simulated encryption machine's result: a fixed function of a divisor
// and its identify information, shared by hsmsim (which answers with it) and
// the tests and simulated reader (which check against it).
#pragma once

#include <string>

namespace kx::sim {

// 32 upper-case hexadecimal digits: the 128-bit FNV-1a hash of the UTF-8
// bytes of `divisor`, one 0x1F byte (unit separator), then the UTF-8 bytes of
// `identify_info`. Not cryptography: it only has to be deterministic and
// tell different inputs apart.
std::string DeriveHsmResult(const std::string& divisor, const std::string& identify_info);

}  // namespace kx::sim
