/*
 * Trims, compares and copies byte ranges of profile text without allocating, treating GBK
 * double-byte characters as units where a byte-wise step could damage them. A lookup trims a name,
 * matches it with SameName and hands the value to CopyEntry, or falls back to CopyDefault, which
 * ends in CopyEntry as well. No state is kept between calls, and the ranges point into memory the
 * caller must keep alive.
 */
#include "platform/profile_rules.h"

#include <cstddef>
#include <cstring>

namespace kx::os::profile {
namespace {

bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1A;
}

bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

unsigned char FoldAscii(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool IsTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// The bytes of `text` that fit into `limit` without splitting a double-byte
// character: the Win32 function converts the value to wide text and back,
// and the part of a character that does not fit is not written.
size_t CutWithinCharacters(const char* text, size_t limit) {
  // Callers must have more than `limit` bytes of text, because text[n + 1] may be the byte at
  // `limit`. With one ASCII byte followed by two pairs, a limit of 4 gives 3: the second pair
  // would end at 5.
  size_t n = 0;
  while (n < limit) {
    const bool pair = IsLeadByte(static_cast<unsigned char>(text[n])) &&
                      IsTrailByte(static_cast<unsigned char>(text[n + 1]));
    if (pair && n + 2 > limit) break;
    n += pair ? 2 : 1;
  }
  return n;
}

}  // namespace

Text Trim(Text t) {
  while (t.begin < t.end && IsBlank(static_cast<unsigned char>(*t.begin))) ++t.begin;
  while (t.end > t.begin && IsBlank(static_cast<unsigned char>(t.end[-1]))) --t.end;
  return t;
}

bool SameName(Text a, Text b) {
  // Equal lengths let q advance in step with p without a bounds check of its own.
  if (a.end - a.begin != b.end - b.begin) return false;
  const char* p = a.begin;
  const char* q = b.begin;
  while (p < a.end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (IsLeadByte(c) && p + 1 < a.end) {
      if (p[0] != q[0] || p[1] != q[1]) return false;
      p += 2;
      q += 2;
      continue;
    }
    if (FoldAscii(c) != FoldAscii(static_cast<unsigned char>(*q))) return false;
    ++p;
    ++q;
  }
  return true;
}

// `size` must be at least 1, since size - 1 is unsigned and would wrap at zero.
unsigned CopyEntry(Text value, char* buffer, unsigned size) {
  const void* nul = std::memchr(value.begin, '\0', static_cast<size_t>(value.end - value.begin));
  if (nul != nullptr) value.end = static_cast<const char*>(nul);
  const size_t n = static_cast<size_t>(value.end - value.begin);
  // The length test keeps a lone quote character as it is, while a value of just two matching
  // quotes becomes empty. The quotes go before the cut, so they take no room in the buffer.
  if (n > 1 && (value.begin[0] == '"' || value.begin[0] == '\'') &&
      value.end[-1] == value.begin[0]) {
    ++value.begin;
    --value.end;
  }
  size_t count = static_cast<size_t>(value.end - value.begin);
  if (count > size - 1) count = CutWithinCharacters(value.begin, size - 1);
  if (count > 0) std::memcpy(buffer, value.begin, count);
  buffer[count] = '\0';
  return static_cast<unsigned>(count);
}

unsigned CopyDefault(const char* default_value, char* buffer, unsigned size) {
  if (default_value == nullptr) default_value = "";
  Text t{default_value, default_value + std::strlen(default_value)};
  while (t.end - t.begin > 1 && t.end[-1] == ' ') --t.end;
  return CopyEntry(t, buffer, size);
}

}  // namespace kx::os::profile
