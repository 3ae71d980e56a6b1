// Writes the whole code-page table of a build to a file, one conversion a
// line, so that the Linux build's table can be compared with the Windows
// build's (the real Win32 functions under Wine, the oracle):
//
//   kx_charset_dump FILE
//
// For the ANSI code page and code page 936 alike: every byte and every pair
// of bytes converted to wide units, and every UTF-16 unit and a spread of
// characters above U+FFFF converted to bytes. Each line gives the measured
// length and the units or bytes in hexadecimal. Wide units are UTF-16 on
// Windows and UTF-32 elsewhere; a character above U+FFFF is given in the
// build's own form, so the lines name it by its code point.
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/platform.h"

namespace {

using kx::os::Charset;

void ToWide(std::FILE* out, Charset charset, const char* tag, const unsigned char* bytes,
            int length) {
  const char* text = reinterpret_cast<const char*>(bytes);
  const int n = kx::os::MultiByteToWide(charset, text, length, nullptr, 0);
  std::vector<wchar_t> wide(n > 0 ? static_cast<size_t>(n) : 1, 0);
  const int written = n > 0 ? kx::os::MultiByteToWide(charset, text, length, wide.data(), n) : 0;
  std::fprintf(out, "%s", tag);
  for (int i = 0; i < length; ++i) std::fprintf(out, "%02X", bytes[i]);
  std::fprintf(out, " %d %d", n, written);
  for (int i = 0; i < written; ++i)
    std::fprintf(out, " %04X", static_cast<unsigned>(static_cast<std::make_unsigned_t<wchar_t>>(wide[i])));
  std::fputc('\n', out);
}

void ToBytes(std::FILE* out, Charset charset, const char* tag, unsigned code_point) {
  std::vector<wchar_t> wide;
  if (code_point > 0xFFFF && sizeof(wchar_t) == 2) {
    wide.push_back(static_cast<wchar_t>(0xD800 + ((code_point - 0x10000) >> 10)));
    wide.push_back(static_cast<wchar_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF)));
  } else {
    wide.push_back(static_cast<wchar_t>(code_point));
  }
  const int length = static_cast<int>(wide.size());
  const int n = kx::os::WideToMultiByte(charset, wide.data(), length, nullptr, 0);
  std::string bytes(n > 0 ? static_cast<size_t>(n) : 1, '\0');
  const int written = n > 0 ? kx::os::WideToMultiByte(charset, wide.data(), length, &bytes[0], n) : 0;
  std::fprintf(out, "%s%06X %d %d", tag, code_point, n, written);
  for (int i = 0; i < written; ++i)
    std::fprintf(out, " %02X", static_cast<unsigned char>(bytes[static_cast<size_t>(i)]));
  std::fputc('\n', out);
}

void Dump(std::FILE* out, Charset charset, const char* name) {
  const std::string single = std::string(name) + " byte ";
  const std::string pair = std::string(name) + " pair ";
  const std::string unit = std::string(name) + " char ";
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned char bytes[] = {static_cast<unsigned char>(b)};
    ToWide(out, charset, single.c_str(), bytes, 1);
  }
  for (unsigned lead = 0; lead < 256; ++lead) {
    for (unsigned trail = 0; trail < 256; ++trail) {
      const unsigned char bytes[] = {static_cast<unsigned char>(lead),
                                     static_cast<unsigned char>(trail)};
      ToWide(out, charset, pair.c_str(), bytes, 2);
    }
  }
  for (unsigned u = 0; u <= 0xFFFF; ++u) ToBytes(out, charset, unit.c_str(), u);
  for (unsigned c = 0x10000; c <= 0x10FFFF; c += 0x3FF1) ToBytes(out, charset, unit.c_str(), c);
  ToBytes(out, charset, unit.c_str(), 0x10FFFF);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kx_charset_dump FILE\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  Dump(out, Charset::Ansi, "ansi");
  Dump(out, Charset::Gbk, "936");
  return std::fclose(out) == 0 ? 0 : 1;
}
