#include "text/uncommon_characters.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace kx {
namespace {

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

}  // namespace

std::string ApplyCorrectionList(const std::string& text, const std::string& list,
                                const char* separators) {
  std::string result = text;
  size_t start = 0;
  while (start < list.size()) {
    // A run of separators counts as one; no entry is empty.
    start = list.find_first_not_of(separators, start);
    if (start == std::string::npos) break;
    size_t stop = list.find_first_of(separators, start);
    if (stop == std::string::npos) stop = list.size();
    const std::string entry = list.substr(start, stop - start);
    start = stop;

    // The search resumes two bytes after an occurrence, right behind a
    // restored two-byte character. An entry longer than four bytes grows the
    // text by more than that at each replacement and could match its own
    // bytes forever; its search resumes behind the inserted entry instead.
    // An occurrence starts on a character: the pair "95 95" followed by an
    // escaped backslash holds the bytes of "95 5C", which must not eat the
    // escape.
    const size_t step = entry.size() > 4 ? entry.size() : 2;
    size_t p = result.find(entry, 0);
    while (p != std::string::npos) {
      if (IsSecondByte(result, p)) {
        p = result.find(entry, p + 1);
        continue;
      }
      result.replace(p, std::min<size_t>(3, result.size() - p), entry);
      p = result.find(entry, p + step);
    }
  }
  return result;
}

std::string CorrectUncommonCharacters(const std::string& text, const char* separators) {
  const std::string list =
      os::ReadRegistryString(1, "Software\\Talvenor\\Jsoncpp", "uncommon_character");
  return ApplyCorrectionList(text, list, separators);
}

}  // namespace kx
