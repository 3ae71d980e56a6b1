#include "text/uncommon_characters.h"

#include <cstring>

#include "text/ansi_wide.h"

namespace kx {
namespace {

constexpr char kBackslash = '\x5C';

bool IsLeadByte(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return b >= 0x81 && b <= 0xFE;
}

// True when the byte at `p` is the second byte of a double-byte character.
// Bytes 0x81..0xFE can be either byte of a character, any other byte ends
// one; so behind the run of such bytes before `p` a character starts, and
// `p` is a second byte when the run is odd.
bool IsSecondByte(const std::string& text, size_t p) {
  size_t run = 0;
  while (run < p && IsLeadByte(text[p - run - 1])) ++run;
  return run % 2 == 1;
}

// True when `text[q]` is the second backslash of the writer's escape of a
// second byte 0x5C: a character's first byte, then the two backslashes.
bool IsEscapedSecondByte(const std::string& text, size_t q) {
  return q >= 2 && text[q] == kBackslash && text[q - 1] == kBackslash &&
         IsLeadByte(text[q - 2]) && !IsSecondByte(text, q - 2);
}

// True when the entry's last character is a double-byte one ending in 0x5C:
// the only entries that can stand in front of such an escape.
bool EndsWithBackslashCharacter(const std::string& entry) {
  const size_t n = entry.size();
  return n >= 2 && entry[n - 1] == kBackslash && IsLeadByte(entry[n - 2]) &&
         !IsSecondByte(entry, n - 2);
}

}  // namespace

std::vector<std::string> CorrectionEntries(const std::wstring& list, const wchar_t* separators) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (start < list.size()) {
    // A run of separators counts as one; no entry is empty.
    start = list.find_first_not_of(separators, start);
    if (start == std::wstring::npos) break;
    size_t stop = list.find_first_of(separators, start);
    if (stop == std::wstring::npos) stop = list.size();
    const std::wstring piece = list.substr(start, stop - start);
    start = stop;
    // The conversion puts a default character (or a near one) in place of
    // a character the code page lacks: such an entry would name another
    // text, so it is left out.
    std::string entry = WideToAnsi(piece);
    if (!entry.empty() && AnsiToWide(entry) == piece) entries.push_back(std::move(entry));
  }
  return entries;
}

std::string ApplyCorrectionEntries(const std::string& text, const std::vector<std::string>& entries) {
  bool any = false;
  for (const std::string& entry : entries) any = any || EndsWithBackslashCharacter(entry);
  if (!any) return text;

  // The escapes that may be taken away, marked in the writer's text and kept
  // in step with the result; each is taken away once at most.
  std::string result = text;
  std::vector<bool> escape(result.size(), false);
  for (size_t q = 2; q < result.size(); ++q) escape[q] = IsEscapedSecondByte(result, q);

  for (const std::string& entry : entries) {
    if (!EndsWithBackslashCharacter(entry)) continue;
    // An occurrence starts on a character: the pair "95 95" followed by an
    // escaped backslash holds the bytes of "95 5C", which is none.
    size_t p = result.find(entry);
    while (p != std::string::npos) {
      const size_t end = p + entry.size();
      if (end < result.size() && escape[end] && !IsSecondByte(result, p)) {
        result.erase(end, 1);
        escape.erase(escape.begin() + static_cast<std::ptrdiff_t>(end));
        p = result.find(entry, end);
      } else {
        p = result.find(entry, p + 1);
      }
    }
  }
  return result;
}

std::string ApplyCorrectionList(const std::string& text, const std::string& list,
                                const char* separators) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (start < list.size()) {
    start = list.find_first_not_of(separators, start);
    if (start == std::string::npos) break;
    size_t stop = list.find_first_of(separators, start);
    if (stop == std::string::npos) stop = list.size();
    entries.push_back(list.substr(start, stop - start));
    start = stop;
  }
  return ApplyCorrectionEntries(text, entries);
}

}  // namespace kx
