// The correction for a list given as ANSI bytes, cut at bytes of
// `separators`: the library reads its list as wide text, the tests state
// theirs as bytes.
#pragma once

#include <string>
#include <vector>

#include "text/uncommon_characters.h"

namespace kxtest {

inline std::string ApplyCorrectionList(const std::string& text, const std::string& list,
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
  return kx::ApplyCorrectionEntries(text, entries);
}

}  // namespace kxtest
