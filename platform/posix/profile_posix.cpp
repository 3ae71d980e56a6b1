// POSIX: profile strings, read the way GetPrivateProfileStringA reads them
// (as Wine's kernel32 does it, which the platform tests hold this against).
//
// Lines end at LF, CR LF or CR. Blanks (space, tab, VT, FF, CR, 0x1A) around a
// line, a section name, a key name and a value are dropped. "[name]" starts a
// section: its name runs to the last ']' of the line. Keys before the first
// section belong to a section named "". Any other line is a key: its name runs
// to the first '=', its value follows it; a line without '=' is a key without
// a value, which gives the default. There are no comments: ";x=1" is a key
// named ";x" that nobody looks up. Section and key names are compared with
// ASCII letters folded; the first matching section is the only one searched,
// and its first matching key wins. The file is 8-bit text (GBK); values are
// copied as bytes, so no line or value has a length limit. Only a regular
// file of at most kProfileFileLimit bytes is read; any other counts as a
// file without values.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/profile_rules.h"

namespace kx::os {
namespace {

using profile::CopyDefault;
using profile::CopyEntry;
using profile::SameName;
using profile::Text;
using profile::Trim;


// The whole file, when it is a regular file of at most kProfileFileLimit
// bytes. Opened without blocking, so that a FIFO (which has no end) or a
// device is refused at once instead of holding the call. Sets *exists from
// the open: a path that does not open for another reason than its absence
// is tested as the existence test does.
bool ReadWholeFile(const char* path, std::string& content, bool* exists) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *exists = errno != ENOENT && errno != ENOTDIR && PathExists(path);
    return false;
  }
  *exists = true;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kProfileFileLimit;
  if (ok) {
    try {
      // One read more than the size, which finds the end (or a file that
      // grew meanwhile, read up to the limit and refused beyond it).
      content.resize(static_cast<size_t>(st.st_size) + 1);
      size_t have = 0;
      for (;;) {
        const ssize_t n = read(fd, &content[have], content.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          ok = false;
          break;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
        if (have == content.size()) {
          if (have > static_cast<size_t>(kProfileFileLimit)) {
            ok = false;
            break;
          }
          content.resize(content.size() * 2 > static_cast<size_t>(kProfileFileLimit) + 1
                             ? static_cast<size_t>(kProfileFileLimit) + 1
                             : content.size() * 2);
        }
      }
      content.resize(ok ? have : 0);
    } catch (...) {
      // Out of memory: a file that cannot be read.
      ok = false;
      content.clear();
    }
  }
  close(fd);
  return ok;
}

// Finds the value of key in section; false when the section, the key or its
// '=' is missing.
bool FindValue(const std::string& content, Text section, Text key, Text& value) {
  const char* p = content.data();
  const char* const end = p + content.size();
  if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;

  bool in_section = section.begin == section.end;  // the keys before any section
  while (p < end) {
    const char* line_end = p;
    while (line_end < end && *line_end != '\n' && *line_end != '\r') ++line_end;
    const Text line = Trim(Text{p, line_end});
    p = line_end;
    if (p < end && *p == '\r') {
      ++p;
      if (p < end && *p == '\n') ++p;
    } else if (p < end) {
      ++p;
    }

    if (line.begin < line.end && *line.begin == '[') {
      const char* close = line.end;  // just past the last ']'
      while (close > line.begin && close[-1] != ']') --close;
      if (close > line.begin + 1) {
        // Only the first matching section is searched.
        if (in_section) return false;
        in_section = SameName(Trim(Text{line.begin + 1, close - 1}), section);
        continue;
      }
      // Without ']' the line is an ordinary key line.
    }
    if (!in_section) continue;

    const char* equals = static_cast<const char*>(
        std::memchr(line.begin, '=', static_cast<size_t>(line.end - line.begin)));
    const Text name = Trim(Text{line.begin, equals != nullptr ? equals : line.end});
    if (!SameName(name, key)) continue;
    if (equals == nullptr) return false;  // a key without a value gives the default
    value = Trim(Text{equals + 1, line.end});
    return true;
  }
  return false;
}

}  // namespace

void OpenProfileFile(const char* path, ProfileFile* file) {
  file->path = path != nullptr ? path : "";
  file->content.clear();
  file->readable = path != nullptr && ReadWholeFile(path, file->content, &file->exists);
  if (path == nullptr) file->exists = false;
}

// A null section or key (the enumerations of the Win32 function) is not
// supported here: it gives the default.
unsigned ReadProfileFileValue(ProfileFile* file, const char* section, const char* key,
                              const char* default_value, char* buffer, unsigned size,
                              bool /*optional*/) {
  if (buffer == nullptr || size == 0) return 0;
  Text value{nullptr, nullptr};
  if (section != nullptr && key != nullptr && file->readable &&
      FindValue(file->content, Trim(Text{section, section + std::strlen(section)}),
                Trim(Text{key, key + std::strlen(key)}), value))
    return CopyEntry(value, buffer, size);
  return CopyDefault(default_value, buffer, size);
}

unsigned ReadProfileString(const char* section, const char* key,
                           const char* default_value, char* buffer,
                           unsigned size, const char* path) {
  if (buffer == nullptr || size == 0) return 0;
  ProfileFile file;
  if (section != nullptr && key != nullptr) OpenProfileFile(path, &file);
  return ReadProfileFileValue(&file, section, key, default_value, buffer, size, false);
}

}  // namespace kx::os
