#include "text/ansi_wide.h"

#include "platform/platform.h"

namespace kx {

// Both directions measure first, then convert into a cleared buffer one unit
// longer than measured; the result ends at the first zero unit, so a failed
// second call, or a NUL inside the argument, cuts the text there. The buffer
// is the result string itself (its terminator is the extra unit).

std::wstring AnsiToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  const int n = os::MultiByteToWide(os::Charset::Ansi, text.data(), length, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  os::MultiByteToWide(os::Charset::Ansi, text.data(), length, &wide[0], n);
  wide.resize(std::char_traits<wchar_t>::length(wide.c_str()));
  return wide;
}

std::string WideToAnsi(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int length = static_cast<int>(text.size());
  const int n = os::WideToMultiByte(os::Charset::Ansi, text.data(), length, nullptr, 0);
  if (n <= 0) return std::string();
  std::string ansi(static_cast<size_t>(n), '\0');
  os::WideToMultiByte(os::Charset::Ansi, text.data(), length, &ansi[0], n);
  ansi.resize(std::char_traits<char>::length(ansi.c_str()));
  return ansi;
}

std::string GbkToUtf8(const std::string& text) {
  if (text.empty()) return std::string();
  const int length = static_cast<int>(text.size());
  const int n = os::MultiByteToWide(os::Charset::Gbk, text.data(), length, nullptr, 0);
  if (n <= 0) return std::string();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  const int wide_length = os::MultiByteToWide(os::Charset::Gbk, text.data(), length, &wide[0], n);
  if (wide_length <= 0) return std::string();
  const int size = os::WideToMultiByte(os::Charset::Utf8, wide.data(), wide_length, nullptr, 0);
  if (size <= 0) return std::string();
  std::string utf8(static_cast<size_t>(size), '\0');
  const int written = os::WideToMultiByte(os::Charset::Utf8, wide.data(), wide_length, &utf8[0], size);
  utf8.resize(written > 0 ? static_cast<size_t>(written) : 0);
  return utf8;
}

}  // namespace kx
