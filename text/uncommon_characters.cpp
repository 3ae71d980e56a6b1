#include "text/uncommon_characters.h"

#include <cstring>
#include <cwchar>

#include "platform/platform.h"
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

// The piece's bytes in the ANSI code page, empty when a character of it has
// none: the conversion puts a default character (or a near one) in place of
// a character the code page lacks, and such an entry would name another text.
// A piece of a few characters is converted on the stack, both ways; a longer
// one as any text. `wanted`, when given, rejects the bytes before the way
// back.
constexpr int kRoom = 32;

template <typename Wanted>
std::string EntryOf(const wchar_t* piece, size_t length, Wanted wanted) {
  char bytes[kRoom];
  const int n = length < kRoom / 2
                    ? os::WideToMultiByte(os::Charset::Ansi, piece, static_cast<int>(length), bytes, kRoom)
                    : 0;
  if (n > 0) {
    if (!wanted(bytes, static_cast<size_t>(n))) return std::string();
    wchar_t back[kRoom];
    const int m = os::MultiByteToWide(os::Charset::Ansi, bytes, n, back, kRoom);
    if (m != static_cast<int>(length) || std::wmemcmp(back, piece, length) != 0) return std::string();
    return std::string(bytes, static_cast<size_t>(n));
  }
  const std::wstring wide(piece, length);
  std::string entry = WideToAnsi(wide);
  if (entry.empty() || !wanted(entry.data(), entry.size()) || AnsiToWide(entry) != wide)
    return std::string();
  return entry;
}

// Calls `piece(begin, length)` for each piece of the list between separator
// characters: a run of separators counts as one, no piece is empty.
template <typename Piece>
void ForEachPiece(const std::wstring& list, const wchar_t* separators, Piece piece) {
  const auto is_separator = [separators](wchar_t c) {
    for (const wchar_t* s = separators; *s != 0; ++s)
      if (*s == c) return true;
    return false;
  };
  const wchar_t* p = list.data();
  const wchar_t* const end = p + list.size();
  while (p != end) {
    while (p != end && is_separator(*p)) ++p;
    const wchar_t* const start = p;
    while (p != end && !is_separator(*p)) ++p;
    if (p != start) piece(start, static_cast<size_t>(p - start));
  }
}

}  // namespace

std::vector<std::string> CorrectionEntries(const std::wstring& list, const wchar_t* separators) {
  std::vector<std::string> entries;
  ForEachPiece(list, separators, [&entries](const wchar_t* piece, size_t length) {
    std::string entry = EntryOf(piece, length, [](const char*, size_t) { return true; });
    if (!entry.empty()) entries.push_back(std::move(entry));
  });
  return entries;
}

std::vector<std::string> EffectiveCorrectionEntries(const std::wstring& list,
                                                    const wchar_t* separators) {
  std::vector<std::string> entries;
  bool seen[256] = {};
  ForEachPiece(list, separators, [&](const wchar_t* piece, size_t length) {
    // Characters of two bytes are one or two units (a pair of surrogates).
    if (length > 2) return;
    std::string entry = EntryOf(piece, length, [](const char* bytes, size_t n) {
      return n == 2 && IsLeadByte(bytes[0]) && bytes[1] == kBackslash;
    });
    if (!IsBackslashCharacter(entry)) return;
    bool& done = seen[static_cast<unsigned char>(entry[0])];
    if (done) return;
    done = true;
    entries.push_back(std::move(entry));
  });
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

}  // namespace kx
