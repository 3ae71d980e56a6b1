// The conversions over one table: natively the POSIX substitutes, under Wine
// MultiByteToWideChar and WideCharToMultiByte of code page 936 and UTF-8.
// Wide units are compared as numbers (16-bit on Windows, 32-bit elsewhere).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

using kx::os::Charset;
using namespace std::string_literals;

// Which of the two checks a row goes through. One-way rows are those whose result does not lead
// back: the pair 81 7F becomes 0x3F, and 0x3F converts to "?", not to the pair.
enum Direction { kBoth, kToWide, kToBytes };

// `bytes` and `units` are each the input of one check and the expected output of the other, and
// their sizes are the lengths that the conversions must return.
struct ConversionCase {
  const char* what;
  Charset charset;
  std::string bytes;
  std::vector<unsigned> units;
  Direction direction;
};

// Built at the first call and shared afterwards. Literals with a NUL inside carry the s suffix,
// since a std::string made from a plain literal would end at the NUL. Some literals are split
// before a letter because a hexadecimal escape takes in every hex digit that follows: "\x20a"
// would be one escape, not a blank and a letter.
const std::vector<ConversionCase>& Cases() {
  static const std::vector<ConversionCase> cases = {
      {"empty", Charset::Gbk, "", {}, kBoth},
      {"GBK text", Charset::Gbk,
       "\xBC\xD3\xD4\xD8\xB6\xC1\xBF\xA8\xB6\xAF\xCC\xAC\xBF\xE2\xCA\xA7\xB0\xDC",
       {0x52A0, 0x8F7D, 0x8BFB, 0x5361, 0x52A8, 0x6001, 0x5E93, 0x5931, 0x8D25}, kBoth},
      {"ANSI is GBK", Charset::Ansi, "\xD6\xD0" "a", {0x4E2D, 0x61}, kBoth},
      {"trail byte 0x7C", Charset::Gbk, "\x81\x7C", {0x4E85}, kBoth},
      {"Latin letter of GBK", Charset::Gbk, "\xA8\xA6", {0x00E9}, kBoth},
      {"control bytes", Charset::Gbk, "\x01\x1B\x7F", {0x01, 0x1B, 0x7F}, kBoth},
      {"NUL inside", Charset::Gbk, "a\0\xD6\xD0"s, {0x61, 0x00, 0x4E2D}, kBoth},
      {"euro sign", Charset::Gbk, "\x80", {0x20AC}, kBoth},
      {"pair with trail 0x20", Charset::Gbk, "\x81\x20" "a", {0x3F, 0x61}, kToWide},
      {"pair with trail 0x7F", Charset::Gbk, "\x81\x7F", {0x3F}, kToWide},
      {"pair with trail 0xFF", Charset::Gbk, "\x81\xFF", {0x3F}, kToWide},
      {"pair with a line end", Charset::Gbk, "\x81\n", {0x3F}, kToWide},
      {"lead byte before NUL", Charset::Gbk, "\x81\0"s, {0x3F, 0x00}, kToWide},
      {"lead byte at the end", Charset::Gbk, "a\x81", {0x61, 0x3F}, kToWide},
      // Code page 936 beyond GBK as glibc knows it: the user-defined areas
      // are private-use code points, 0xFF a single byte, and compatibility
      // ideographs have best-fit characters (the whole table is compared
      // with Windows' by kx_charset_table_matches_windows).
      {"user-defined area AAA1-AFFE", Charset::Gbk, "\xAA\xA1\xAF\xFE", {0xE000, 0xE233}, kBoth},
      {"user-defined area F8A1-FEFE", Charset::Ansi, "\xF8\xA1\xFE\xFE", {0xE234, 0xE4C5}, kBoth},
      {"user-defined area A140-A7A0", Charset::Gbk, "\xA1\x40\xA7\xA0", {0xE4C6, 0xE765}, kBoth},
      {"FE50-FEA0", Charset::Gbk, "\xFE\x50\xFE\xA0", {0xE815, 0xE864}, kBoth},
      {"byte 0xFF", Charset::Ansi, "a\xFF", {0x61, 0xF8F5}, kBoth},
      {"compatibility ideographs, best fit", Charset::Gbk, "\xD8\x4D\x99\xDA", {0xF900, 0xF91D}, kToBytes},
      {"characters GBK lacks", Charset::Gbk, "???", {0x0E01, 0x2022, 0xFFFD}, kToBytes},
      {"lone surrogate to GBK", Charset::Gbk, "?a", {0xD800, 0x61}, kToBytes},
      {"UTF-8 text", Charset::Utf8, "\xC3\xA9\xE4\xB8\xAD" "a", {0xE9, 0x4E2D, 0x61}, kBoth},
      {"UTF-8 NUL inside", Charset::Utf8, "a\0b"s, {0x61, 0x00, 0x62}, kBoth},
      {"UTF-8 cut at the end", Charset::Utf8, "a\xC3", {0x61, 0xFFFD}, kToWide},
      {"UTF-8 stray continuation", Charset::Utf8, "\x80" "a", {0xFFFD, 0x61}, kToWide},
      {"UTF-8 sequence cut short", Charset::Utf8, "\xE4\xB8" "A", {0xFFFD, 0x41}, kToWide},
      {"UTF-8 byte 0xFF", Charset::Utf8, "\xFF" "a", {0xFFFD, 0x61}, kToWide},
      {"lone surrogate to UTF-8", Charset::Utf8, "\xEF\xBF\xBD" "a", {0xDC00, 0x61}, kToBytes},
  // A character beyond the BMP: two UTF-16 units on Windows, one elsewhere.
  // (Followed by "a": Wine fills a one-unit buffer with half of a final pair.)
#ifdef _WIN32
      {"beyond the BMP, UTF-8", Charset::Utf8, "\xF0\x9F\x98\x80" "a", {0xD83D, 0xDE00, 0x61}, kBoth},
      {"beyond the BMP, GBK", Charset::Gbk, "??", {0xD83D, 0xDE00}, kToBytes},
#else
      {"beyond the BMP, UTF-8", Charset::Utf8, "\xF0\x9F\x98\x80" "a", {0x1F600, 0x61}, kBoth},
      // Written as Windows writes the character's two surrogate units.
      {"beyond the BMP, GBK", Charset::Gbk, "??", {0x1F600}, kToBytes},
#endif
  };
  return cases;
}

// Takes the first n units only, so that the guard unit behind a result stays out of the
// comparison; n must not exceed the vector's size.
std::vector<unsigned> Units(const std::vector<wchar_t>& wide, size_t n) {
  std::vector<unsigned> units;
  for (size_t i = 0; i < n; ++i) units.push_back(static_cast<unsigned>(wide[i]));
  return units;
}

// Fill for the output buffers. Neither value occurs in the table and neither is 0, so a stray
// terminator shows as well as a stray character.
constexpr wchar_t kWideGuard = 0x5A5A;
constexpr char kGuard = 'Z';

void CheckToWide(const ConversionCase& c) {
  const int length = static_cast<int>(c.bytes.size());
  const int n = static_cast<int>(c.units.size());
  EXPECT_EQ(kx::os::MultiByteToWide(c.charset, c.bytes.data(), length, nullptr, 0), n)
      << "measured";
  if (n == 0) return;
  // One unit more than the call is told of. With an explicit length the result gets no terminator,
  // so the unit at index n must keep its guard.
  std::vector<wchar_t> wide(n + 1, kWideGuard);
  ASSERT_EQ(kx::os::MultiByteToWide(c.charset, c.bytes.data(), length, wide.data(), n), n);
  EXPECT_EQ(Units(wide, n), c.units);
  EXPECT_EQ(wide[n], kWideGuard);
  if (n < 2) return;  // a size of 0 would measure
  // Now the call is told of one unit less than it needs: the nine units of "GBK text" get room for
  // eight, and the answer must be 0, not 8.
  std::vector<wchar_t> small(n, kWideGuard);
  EXPECT_EQ(kx::os::MultiByteToWide(c.charset, c.bytes.data(), length, small.data(), n - 1), 0)
      << "too small";
  EXPECT_EQ(small[n - 1], kWideGuard);
}

// The mirror of CheckToWide, from `units` to `bytes`. The cast to wchar_t loses nothing, because
// the Windows rows give a character above U+FFFF as two surrogate units.
void CheckToBytes(const ConversionCase& c) {
  std::vector<wchar_t> wide;
  for (unsigned u : c.units) wide.push_back(static_cast<wchar_t>(u));
  const int length = static_cast<int>(wide.size());
  const int n = static_cast<int>(c.bytes.size());
  EXPECT_EQ(kx::os::WideToMultiByte(c.charset, wide.data(), length, nullptr, 0), n) << "measured";
  if (n == 0) return;
  std::vector<char> text(n + 1, kGuard);
  ASSERT_EQ(kx::os::WideToMultiByte(c.charset, wide.data(), length, text.data(), n), n);
  EXPECT_EQ(std::string(text.data(), n), c.bytes);
  EXPECT_EQ(text[n], kGuard);
  if (n < 2) return;
  // A size one byte short can fall inside a character: 81 7C needs two bytes and is offered one.
  // The call must return 0 and leave the second byte alone.
  std::vector<char> small(n, kGuard);
  EXPECT_EQ(kx::os::WideToMultiByte(c.charset, wide.data(), length, small.data(), n - 1), 0)
      << "too small";
  EXPECT_EQ(small[n - 1], kGuard);
}

TEST(Conversions, FollowTheWin32Functions) {
  for (const ConversionCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    // A failed ASSERT leaves only the helper it is in, so the other check and the remaining rows
    // still run.
    if (c.direction != kToBytes) CheckToWide(c);
    if (c.direction != kToWide) CheckToBytes(c);
  }
}

// Length -1 takes the text up to its terminator, which is converted too.
TEST(Conversions, TerminatedInput) {
  wchar_t wide[4] = {kWideGuard, kWideGuard, kWideGuard, kWideGuard};
  ASSERT_EQ(kx::os::MultiByteToWide(Charset::Gbk, "\xD6\xD0" "a", -1, wide, 4), 3);
  EXPECT_EQ(Units(std::vector<wchar_t>(wide, wide + 4), 4),
            (std::vector<unsigned>{0x4E2D, 0x61, 0, kWideGuard}));
  char text[5] = {kGuard, kGuard, kGuard, kGuard, kGuard};
  const wchar_t source[] = {0x4E2D, 0x61, 0};
  ASSERT_EQ(kx::os::WideToMultiByte(Charset::Gbk, source, -1, text, 5), 4);
  // The length 5 carries the comparison past the NUL, to the guard in the fifth byte. The s suffix
  // covers both joined literals, so the expected text has five bytes too.
  EXPECT_EQ(std::string(text, 5), "\xD6\xD0" "a\0Z"s);
}

}  // namespace
