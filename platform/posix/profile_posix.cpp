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
// copied as bytes, so no line or value has a length limit.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace kx::os {
namespace {

bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1A;
}

bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// A byte range of the file or of an argument.
struct Text {
  const char* begin;
  const char* end;
};

// Blank bytes are all below 0x40, so they never are the trail byte of a
// double-byte character: trimming byte-wise is safe for GBK.
Text Trim(Text t) {
  while (t.begin < t.end && IsBlank(static_cast<unsigned char>(*t.begin))) ++t.begin;
  while (t.end > t.begin && IsBlank(static_cast<unsigned char>(t.end[-1]))) --t.end;
  return t;
}

unsigned char FoldAscii(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Names compare with ASCII letters folded; the bytes of a double-byte
// character compare exactly, so a trail byte in 'A'..'Z' is not folded.
bool SameName(Text a, Text b) {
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

// Copies a value or default: it ends at a NUL, loses one pair of matching
// quotes around it, and is cut to size - 1 bytes.
unsigned CopyEntry(Text value, char* buffer, unsigned size) {
  const void* nul = std::memchr(value.begin, '\0', static_cast<size_t>(value.end - value.begin));
  if (nul != nullptr) value.end = static_cast<const char*>(nul);
  const size_t n = static_cast<size_t>(value.end - value.begin);
  if (n > 1 && (value.begin[0] == '"' || value.begin[0] == '\'') &&
      value.end[-1] == value.begin[0]) {
    ++value.begin;
    --value.end;
  }
  size_t count = static_cast<size_t>(value.end - value.begin);
  if (count > size - 1) count = size - 1;
  if (count > 0) std::memcpy(buffer, value.begin, count);
  buffer[count] = '\0';
  return static_cast<unsigned>(count);
}

// The default loses its trailing spaces (all but its first character).
unsigned CopyDefault(const char* default_value, char* buffer, unsigned size) {
  if (default_value == nullptr) default_value = "";
  Text t{default_value, default_value + std::strlen(default_value)};
  while (t.end - t.begin > 1 && t.end[-1] == ' ') --t.end;
  return CopyEntry(t, buffer, size);
}

bool ReadWholeFile(const char* path, std::string& content) {
  // Closed on every way out: append throws when memory runs out.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), std::fclose);
  if (file == nullptr) return false;
  char chunk[8192];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) content.append(chunk, n);
  return !std::ferror(file.get());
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

// A null section or key (the enumerations of the Win32 function) is not
// supported here: it gives the default.
unsigned ReadProfileString(const char* section, const char* key,
                           const char* default_value, char* buffer,
                           unsigned size, const char* path) {
  if (buffer == nullptr || size == 0) return 0;
  try {
    std::string content;
    Text value{nullptr, nullptr};
    if (section != nullptr && key != nullptr && path != nullptr && ReadWholeFile(path, content) &&
        FindValue(content, Trim(Text{section, section + std::strlen(section)}),
                  Trim(Text{key, key + std::strlen(key)}), value))
      return CopyEntry(value, buffer, size);
  } catch (...) {
    // Out of memory for a huge file: treated as a file that cannot be read.
  }
  return CopyDefault(default_value, buffer, size);
}

}  // namespace kx::os
