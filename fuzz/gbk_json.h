// The result text as a GBK reader reads it, for the fuzz targets' checks.
#pragma once

#include <cstring>
#include <string>

namespace kxfuzz {

inline bool IsLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
inline bool IsTrail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE); }

// JSON read as GBK: a double-byte character is one character wherever it
// stands, so its second byte never opens an escape or ends a string.
struct GbkJson {
  const std::string& s;
  size_t i = 0;

  unsigned char Peek() const { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; }
  bool Literal(const char* word) {
    const size_t n = std::strlen(word);
    if (s.compare(i, n, word) != 0) return false;
    i += n;
    return true;
  }
  bool String() {
    if (Peek() != '"') return false;
    ++i;
    while (i < s.size()) {
      const unsigned char c = Peek();
      if (c == '"') {
        ++i;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        ++i;
        const unsigned char e = Peek();
        if (e == 'u') {
          for (int k = 1; k <= 4; ++k) {
            const char h = i + k < s.size() ? s[i + k] : '\0';
            if (!((h >= '0' && h <= '9') || (h >= 'A' && h <= 'F') || (h >= 'a' && h <= 'f')))
              return false;
          }
          i += 5;
        } else if (e != 0 && std::strchr("\"\\/bfnrt", e) != nullptr) {
          ++i;
        } else {
          return false;
        }
      } else if (IsLead(c)) {
        if (i + 1 >= s.size() || !IsTrail(static_cast<unsigned char>(s[i + 1]))) return false;
        i += 2;
      } else {
        ++i;  // 0x80 and 0xFF are single characters of code page 936
      }
    }
    return false;
  }
  bool Value() {
    const unsigned char c = Peek();
    if (c == '"') return String();
    if (c == '{') {
      ++i;
      if (Peek() == '}') return ++i, true;
      for (;;) {
        if (!String() || Peek() != ':') return false;
        ++i;
        if (!Value()) return false;
        if (Peek() == '}') return ++i, true;
        if (Peek() != ',') return false;
        ++i;
      }
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      if (c == '-') ++i;
      const size_t digits = i;
      while (Peek() >= '0' && Peek() <= '9') ++i;
      return i > digits;
    }
    return Literal("true") || Literal("false") || Literal("null");
  }
};

inline bool IsGbkJsonObjectLine(const std::string& text) {
  GbkJson reader{text};
  return reader.Peek() == '{' && reader.Value() && text.compare(reader.i, std::string::npos, "\n") == 0;
}

}  // namespace kxfuzz
