// POSIX: code-page conversion with the rules of MultiByteToWideChar and
// WideCharToMultiByte (flags 0). The ANSI code page is GBK here; GBK goes
// through iconv one character at a time, so that the Win32 substitutions can
// be applied: a lead byte 0x81..0xFE takes the next byte with it (unless that
// is NUL), a pair or byte without a mapping becomes U+003F, and a character
// GBK lacks becomes '?'. UTF-8 is decoded and encoded here, with U+FFFD for
// each maximal invalid piece. wchar_t is UTF-32: one unit per character.
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/platform.h"

static_assert(sizeof(wchar_t) == 4, "the POSIX conversions expect UTF-32 wchar_t");

namespace kx::os {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// An iconv descriptor for the span of one conversion call.
class Converter {
 public:
  Converter(const char* to, const char* from) : to_(to), from_(from) {}
  ~Converter() {
    if (opened()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts all of `in` into `out`; false when any of it has no mapping or
  // the descriptor cannot be had. Opened at the first character that needs it.
  bool Convert(const char* in, size_t in_size, char* out, size_t out_capacity, size_t& out_size) {
    if (!opened()) {
      if (failed_) return false;
      cd_ = iconv_open(to_, from_);
      if (!opened()) {
        // Unlike the Win32 functions these substitute, the descriptor needs
        // memory: running out of it is reported as everywhere else, never
        // as text without a mapping (which would turn into '?' or nothing).
        if (errno == ENOMEM) throw std::bad_alloc();
        failed_ = true;
        return false;
      }
    }
    char* in_p = const_cast<char*>(in);
    char* out_p = out;
    size_t in_left = in_size;
    size_t out_left = out_capacity;
    const size_t r = iconv(cd_, &in_p, &in_left, &out_p, &out_left);
    out_size = out_capacity - out_left;
    if (r == static_cast<size_t>(-1) || in_left != 0) {
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      return false;
    }
    return true;
  }

  bool failed() const { return failed_; }

 private:
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv reports failure as (iconv_t)-1
  bool opened() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  const char* to_;
  const char* from_;
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr): iconv's "not open"
  bool failed_ = false;
};

// Collects output units up to a capacity; with capacity 0 only counts them.
template <typename Unit>
class Sink {
 public:
  Sink(Unit* out, int capacity) : out_(out), capacity_(capacity) {}
  void Put(Unit u) {
    if (capacity_ > 0) {
      if (count_ >= capacity_) {
        overflow_ = true;
        return;
      }
      out_[count_] = u;
    }
    if (count_ == kMax) {
      overflow_ = true;
      return;
    }
    ++count_;
  }
  // Win32 returns 0 when the output does not fit.
  int Result() const { return overflow_ ? 0 : count_; }
  bool full() const { return overflow_; }

 private:
  static constexpr int kMax = 0x7FFFFFFF;
  Unit* out_;
  int capacity_;
  int count_ = 0;
  bool overflow_ = false;
};

void DecodeGbk(const unsigned char* s, int n, Sink<wchar_t>& sink, Converter& gbk) {
  for (int i = 0; i < n && !sink.full();) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      sink.Put(static_cast<wchar_t>(c));
      ++i;
      continue;
    }
    int length = 1;
    if (c >= 0x81 && c <= 0xFE) {
      if (i + 1 >= n || s[i + 1] == 0) {  // a lead byte without its trail byte
        sink.Put(L'?');
        ++i;
        continue;
      }
      length = 2;
    }
    wchar_t wide[2] = {0, 0};
    size_t written = 0;
    const bool ok = gbk.Convert(reinterpret_cast<const char*>(s + i), static_cast<size_t>(length),
                                reinterpret_cast<char*>(wide), sizeof wide, written);
    sink.Put(ok && written == sizeof(wchar_t) ? wide[0] : L'?');
    i += length;
  }
}

void EncodeGbk(const wchar_t* w, int n, Sink<char>& sink, Converter& gbk) {
  for (int i = 0; i < n && !sink.full(); ++i) {
    const wchar_t c = w[i];
    // wchar_t is signed on x86_64 and unsigned on aarch64.
    if (static_cast<unsigned long>(c) < 0x80) {
      sink.Put(static_cast<char>(c));
      continue;
    }
    char bytes[4];
    size_t written = 0;
    // Surrogate code points and values past U+10FFFF have no GBK form.
    const bool valid = c > 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    if (valid && gbk.Convert(reinterpret_cast<const char*>(&c), sizeof c, bytes, sizeof bytes,
                             written) && written > 0) {
      for (size_t k = 0; k < written; ++k) sink.Put(bytes[k]);
    } else {
      sink.Put('?');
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
    Converter gbk("WCHAR_T", "GBK");
    DecodeGbk(s, length, sink, gbk);
    if (gbk.failed()) return 0;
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
    Converter gbk("GBK", "WCHAR_T");
    EncodeGbk(wide, length, sink, gbk);
    if (gbk.failed()) return 0;
  }
  return sink.Result();
}

}  // namespace kx::os
