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

// True for an entry of one double-byte character whose second byte is 0x5C:
// the only entries that change a text. The rule replaces three bytes by the
// entry's bytes at each occurrence; for such an entry in front of the
// writer's escape that restores the character, for an entry of three bytes
// it changes nothing, and for entries of other lengths (or an occurrence in
// front of anything but that escape) it would corrupt the text.
bool IsBackslashCharacter(const std::string& entry) {
  return entry.size() == 2 && IsLeadByte(entry[0]) && entry[1] == kBackslash;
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
  // The listed characters by their first byte: one look-up per escape, so
  // a long list costs one step per entry.
  bool listed[256] = {};
  bool any = false;
  for (const std::string& entry : entries) {
    if (!IsBackslashCharacter(entry)) continue;
    listed[static_cast<unsigned char>(entry[0])] = true;
    any = true;
  }
  if (!any) return text;

  // Each of the writer's escapes of a listed character's second byte loses
  // its second backslash, once, whichever entries name the character. Taking
  // a backslash away leaves the characters before and after as they were.
  // Bytes 0x81..0xFE can be either byte of a character, any other byte ends
  // one; so behind a run of such bytes a character starts, and a byte is a
  // character's first one when the run before it is even. The runs are
  // counted on the way, the last three kept.
  std::string result;
  result.reserve(text.size());
  size_t run[3] = {0, 0, 0};  // run[i % 3]: such bytes just before position i
  for (size_t q = 0; q < text.size(); ++q) {
    const char c = text[q];
    if (q > 0) run[q % 3] = IsLeadByte(text[q - 1]) ? run[(q - 1) % 3] + 1 : 0;
    const bool escape = q >= 2 && c == kBackslash && text[q - 1] == kBackslash &&
                        IsLeadByte(text[q - 2]) && run[(q - 2) % 3] % 2 == 0;
    if (escape && listed[static_cast<unsigned char>(text[q - 2])]) continue;
    result.push_back(c);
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
