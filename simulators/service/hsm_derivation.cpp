#include "simulators/service/hsm_derivation.h"

#include <cstdint>

namespace kx::sim {
namespace {

// A 128-bit value as two 64-bit halves (the 32-bit build has no 128-bit type).
struct Hash128 {
  uint64_t hi;
  uint64_t lo;
};

// FNV-1a 128: offset basis and prime 2^88 + 0x13B.
constexpr Hash128 kOffsetBasis = {0x6C62272E07BB0142ULL, 0x62B821756295C58DULL};
constexpr uint64_t kPrimeLow = 0x13B;

// h * (2^88 + 0x13B) modulo 2^128.
Hash128 MultiplyByPrime(Hash128 h) {
  const uint64_t lo_low = h.lo & 0xFFFFFFFFULL;
  const uint64_t lo_high = h.lo >> 32;
  const uint64_t p0 = lo_low * kPrimeLow;   // below 2^41
  const uint64_t p1 = lo_high * kPrimeLow;  // below 2^41
  const uint64_t lo = p0 + (p1 << 32);
  const uint64_t carry = lo < p0 ? 1 : 0;
  const uint64_t hi = h.hi * kPrimeLow + (p1 >> 32) + carry + (h.lo << 24);
  return {hi, lo};
}

void Feed(Hash128& h, const std::string& bytes) {
  for (unsigned char c : bytes) {
    h.lo ^= c;
    h = MultiplyByPrime(h);
  }
}

void AppendHex(std::string& out, uint64_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int shift = 60; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

}  // namespace

std::string DeriveHsmResult(const std::string& divisor, const std::string& identify_info) {
  Hash128 h = kOffsetBasis;
  Feed(h, divisor);
  Feed(h, std::string(1, '\x1F'));
  Feed(h, identify_info);
  std::string out;
  out.reserve(32);
  AppendHex(out, h.hi);
  AppendHex(out, h.lo);
  return out;
}

}  // namespace kx::sim
