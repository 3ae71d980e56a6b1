// POSIX: code-page conversion with the rules of MultiByteToWideChar and
// WideCharToMultiByte (flags 0). The ANSI code page is 936 here, converted
// with Windows' own tables (platform/posix/charset_table_posix.h) the way
// Windows walks them: a lead byte takes the next byte with it unless that is
// NUL or missing (then the default character), every other byte is single;
// each UTF-16 unit has one byte form, best fit or the default character.
// wchar_t is UTF-32 here: a character above U+FFFF is written as Windows
// writes its two surrogate units. UTF-8 is decoded and encoded here, with
// U+FFFD for each maximal invalid piece. No conversion needs memory.
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/charset_table_posix.h"

static_assert(sizeof(wchar_t) == 4, "the POSIX conversions expect UTF-32 wchar_t");

namespace kx::os {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// Collects output units up to a capacity; with capacity 0 only counts them.
template <typename Unit>
class Sink {
 public:
  Sink(Unit* out, int capacity)
      : out_(capacity > 0 ? out : nullptr), limit_(capacity > 0 ? capacity : kMax) {}
  void Put(Unit u) {
    if (count_ < limit_) {
      if (out_ != nullptr) out_[count_] = u;
      ++count_;
    } else {
      overflow_ = true;
    }
  }
  // Room for n more units.
  bool HasRoom(int n) const { return limit_ - count_ >= n; }
  void Overflow() { overflow_ = true; }
  // Win32 returns 0 when the output does not fit.
  int Result() const { return overflow_ ? 0 : count_; }
  bool full() const { return overflow_; }

 private:
  static constexpr int kMax = 0x7FFFFFFF;
  Unit* out_;
  int limit_;
  int count_ = 0;
  bool overflow_ = false;
};

void DecodeCp936(const unsigned char* s, int n, Sink<wchar_t>& sink) {
  for (int i = 0; i < n && !sink.full(); ++i) {
    const unsigned offset = cp936::kDoubleByte[s[i]];
    if (offset == 0) {
      sink.Put(static_cast<wchar_t>(cp936::kSingle[s[i]]));
    } else if (i + 1 < n && s[i + 1] != 0) {
      ++i;
      sink.Put(static_cast<wchar_t>(cp936::kDoubleByte[offset + s[i]]));
    } else {
      sink.Put(static_cast<wchar_t>(cp936::kUniDefaultChar));
    }
  }
}

void PutCp936Unit(unsigned unit, Sink<char>& sink) {
  const unsigned short bytes = cp936::kFromWide[unit & 0xFFFF];
  if (bytes > 0xFF) {
    // Windows writes no half of a character: a pair that does not fit ends
    // the conversion as too small.
    if (!sink.HasRoom(2)) {
      sink.Overflow();
      return;
    }
    sink.Put(static_cast<char>(bytes >> 8));
  }
  sink.Put(static_cast<char>(bytes & 0xFF));
}

void EncodeCp936(const wchar_t* w, int n, Sink<char>& sink) {
  for (int i = 0; i < n && !sink.full(); ++i) {
    // wchar_t is signed on x86_64 and unsigned on aarch64.
    const unsigned long c = static_cast<unsigned long>(static_cast<unsigned>(w[i]));
    if (c <= 0xFFFF) {
      PutCp936Unit(static_cast<unsigned>(c), sink);
    } else if (c <= 0x10FFFF) {
      // The two surrogate units of Windows' UTF-16 form.
      PutCp936Unit(static_cast<unsigned>(0xD800 + ((c - 0x10000) >> 10)), sink);
      PutCp936Unit(static_cast<unsigned>(0xDC00 + ((c - 0x10000) & 0x3FF)), sink);
    } else {
      sink.Put(static_cast<char>(cp936::kDefaultChar));  // no character at all
    }
  }
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// UTF-8 with one U+FFFD for each maximal piece of an invalid sequence (the
// longest start of a well-formed sequence, or a single byte).
void DecodeUtf8(const unsigned char* s, int n, Sink<wchar_t>& sink) {
  for (int i = 0; i < n && !sink.full();) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      sink.Put(static_cast<wchar_t>(c));
      ++i;
      continue;
    }
    // Whole sequences of two and three bytes, the common ones, at once.
    if (c >= 0xC2 && c <= 0xDF && i + 1 < n && IsContinuation(s[i + 1])) {
      sink.Put(static_cast<wchar_t>(((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu)));
      i += 2;
      continue;
    }
    if (c >= 0xE0 && c <= 0xEF && i + 2 < n && IsContinuation(s[i + 2]) &&
        s[i + 1] >= (c == 0xE0 ? 0xA0 : 0x80) && s[i + 1] <= (c == 0xED ? 0x9F : 0xBF)) {
      sink.Put(static_cast<wchar_t>(((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) |
                                    (s[i + 2] & 0x3Fu)));
      i += 3;
      continue;
    }
    int need = 0;
    unsigned long code = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      code = c & 0x0F;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      code = c & 0x07;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      sink.Put(kReplacement);
      ++i;
      continue;
    }
    int k = 1;
    for (; k <= need && i + k < n; ++k) {
      const unsigned char t = s[i + k];
      if (k == 1 ? (t < low || t > high) : !IsContinuation(t)) break;
      code = (code << 6) | (t & 0x3F);
    }
    if (k <= need) {
      sink.Put(kReplacement);  // a sequence cut short: its bytes so far
    } else {
      sink.Put(static_cast<wchar_t>(code));
    }
    i += k;
  }
}

void EncodeUtf8(const wchar_t* w, int n, Sink<char>& sink) {
  for (int i = 0; i < n && !sink.full(); ++i) {
    unsigned long c = static_cast<unsigned long>(static_cast<unsigned>(w[i]));
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
      sink.Put(static_cast<char>(c));
    } else if (c < 0x800) {
      sink.Put(static_cast<char>(0xC0 | (c >> 6)));
      sink.Put(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      sink.Put(static_cast<char>(0xE0 | (c >> 12)));
      sink.Put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      sink.Put(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      sink.Put(static_cast<char>(0xF0 | (c >> 18)));
      sink.Put(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      sink.Put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      sink.Put(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

size_t WideLength(const wchar_t* w) {
  size_t n = 0;
  while (w[n] != 0) ++n;
  return n;
}

}  // namespace

// length -1 means a NUL-terminated input, the terminator converted too.
int MultiByteToWide(Charset charset, const char* text, int length,
                    wchar_t* wide, int wide_size) {
  if (text == nullptr || length == 0 || length < -1 || wide_size < 0 ||
      (wide_size > 0 && wide == nullptr))
    return 0;
  if (length == -1) {
    const size_t n = std::strlen(text) + 1;
    if (n > 0x7FFFFFFF) return 0;
    length = static_cast<int>(n);
  }
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  Sink<wchar_t> sink(wide, wide_size);
  if (charset == Charset::Utf8) {
    DecodeUtf8(s, length, sink);
  } else {
    DecodeCp936(s, length, sink);
  }
  return sink.Result();
}

int WideToMultiByte(Charset charset, const wchar_t* wide, int length,
                    char* text, int size) {
  if (wide == nullptr || length == 0 || length < -1 || size < 0 || (size > 0 && text == nullptr))
    return 0;
  if (length == -1) {
    const size_t n = WideLength(wide) + 1;
    if (n > 0x7FFFFFFF) return 0;
    length = static_cast<int>(n);
  }
  Sink<char> sink(text, size);
  if (charset == Charset::Utf8) {
    EncodeUtf8(wide, length, sink);
  } else {
    EncodeCp936(wide, length, sink);
  }
  return sink.Result();
}

}  // namespace kx::os
