#include "text/ansi_wide.h"

#include <vector>

#include "platform/platform.h"

namespace kx {

// Both directions measure first, then convert into a cleared buffer one unit
// longer than measured; the result ends at the first zero unit, so a failed
// second call, or a NUL inside the argument, cuts the text there.

std::wstring AnsiToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  const int n = os::MultiByteToWide(os::Charset::Ansi, text.data(), length, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::vector<wchar_t> buffer(static_cast<size_t>(n) + 1, L'\0');
  os::MultiByteToWide(os::Charset::Ansi, text.data(), length, buffer.data(), n);
  buffer[n] = L'\0';
  return std::wstring(buffer.data());
}

std::string WideToAnsi(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int length = static_cast<int>(text.size());
  const int n = os::WideToMultiByte(os::Charset::Ansi, text.data(), length, nullptr, 0);
  if (n <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(n) + 1, '\0');
  os::WideToMultiByte(os::Charset::Ansi, text.data(), length, buffer.data(), n);
  buffer[n] = '\0';
  return std::string(buffer.data());
}

}  // namespace kx
