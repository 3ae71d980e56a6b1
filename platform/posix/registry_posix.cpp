// POSIX: the registry's string values, kept as files. HKEY_CURRENT_USER
// (root 1) is the folder $XDG_CONFIG_HOME ($HOME/.config when that is unset,
// empty or relative); a key path is a folder under it, with a leading
// "Software\" dropped and '\' read as '/'; a value is a file in that folder.
// The file is UTF-8 text: a leading byte order mark, everything from a NUL on,
// and one line end at the end (LF or CR LF) are dropped; the rest is the
// value's wide text (invalid UTF-8 substituted, as the conversion does).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kx::os {
namespace {

// A value file larger than this is not read: such a value is treated as
// missing rather than cut short.
constexpr size_t kMaxValueBytes = size_t{64} * 1024;

std::wstring Widen(Charset charset, const char* text, size_t length) {
  if (length == 0 || length > 0x7FFFFFFF) return std::wstring();
  const int n = MultiByteToWide(charset, text, static_cast<int>(length), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  if (MultiByteToWide(charset, text, static_cast<int>(length), &wide[0], n) != n)
    return std::wstring();
  return wide;
}

std::string Narrow(Charset charset, const std::wstring& wide) {
  if (wide.empty() || wide.size() > 0x7FFFFFFF) return std::string();
  const int length = static_cast<int>(wide.size());
  const int n = WideToMultiByte(charset, wide.data(), length, nullptr, 0);
  if (n <= 0) return std::string();
  std::string text(static_cast<size_t>(n), '\0');
  if (WideToMultiByte(charset, wide.data(), length, &text[0], n) != n) return std::string();
  return text;
}

// A name that would leave its folder or is no name at all.
bool IsUnsafeComponent(const std::wstring& name) {
  return name.empty() || name == L"." || name == L".." || name.find(L'/') != std::wstring::npos;
}

bool StartsWithSoftware(const std::wstring& path) {
  static const wchar_t kPrefix[] = L"software\\";
  const size_t n = sizeof kPrefix / sizeof kPrefix[0] - 1;
  if (path.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    wchar_t c = path[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != kPrefix[i]) return false;
  }
  return true;
}

// The folder of the key, relative to the configuration folder, in UTF-8;
// false when the path names something outside it.
bool KeyFolder(const char* key_path, std::string& folder) {
  const size_t length = std::strlen(key_path);
  std::wstring path = Widen(Charset::Ansi, key_path, length);
  if (path.empty() && length > 0) return false;
  if (StartsWithSoftware(path)) path.erase(0, 9);
  std::wstring relative;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring component = path.substr(start, end - start);
    if (!component.empty()) {  // "a\\\\b" and a trailing '\' add nothing
      if (IsUnsafeComponent(component)) return false;
      relative += L'/';
      relative += component;
    }
    start = end + 1;
  }
  folder = Narrow(Charset::Utf8, relative);
  return folder.size() > 0 || relative.empty();
}

std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config";
  return std::string();
}

// The file's bytes, at most kMaxValueBytes of a regular file.
bool ReadValueFile(const std::string& path, std::string& content) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Closed on every way out: resize throws when memory runs out.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<unsigned long long>(st.st_size) <= kMaxValueBytes;
  if (ok) {
    // One byte more than the limit, to notice a file that grew meanwhile.
    content.resize(kMaxValueBytes + 1);
    size_t total = 0;
    while (total < content.size()) {
      const ssize_t n = read(fd, &content[total], content.size() - total);
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      total += static_cast<size_t>(n);
    }
    content.resize(total);
    if (total > kMaxValueBytes) ok = false;
  }
  return ok;
}

}  // namespace

std::wstring ReadRegistryText(int root, const char* key_path, const char* value_name) {
  if (root != 1 || key_path == nullptr || value_name == nullptr) return std::wstring();
  try {
    const std::string home = ConfigHome();
    if (home.empty()) return std::wstring();
    std::string folder;
    if (!KeyFolder(key_path, folder)) return std::wstring();
    const std::wstring name = Widen(Charset::Ansi, value_name, std::strlen(value_name));
    if (IsUnsafeComponent(name)) return std::wstring();

    std::string content;
    if (!ReadValueFile(home + folder + "/" + Narrow(Charset::Utf8, name), content))
      return std::wstring();
    const size_t nul = content.find('\0');
    if (nul != std::string::npos) content.resize(nul);
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) content.erase(0, 3);
    if (!content.empty() && content.back() == '\n') {
      content.pop_back();
      if (!content.empty() && content.back() == '\r') content.pop_back();
    }
    return Widen(Charset::Utf8, content.data(), content.size());
  } catch (...) {
    return std::wstring();
  }
}

}  // namespace kx::os
