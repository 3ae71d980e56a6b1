// The uncommon-character correction on a list and a text of the input's: the
// bytes before the first NUL are the list, the bytes after it the text (no
// NUL: the whole input is the list and the text is empty). ApplyCorrectionList
// must end and stay within the growth its rule allows: each occurrence of an
// entry of k bytes replaces (at most) 3 bytes by the entry. Per entry, on a
// text of T bytes:
//   k <= 3: the text does not grow;
//   k == 4: the search resumes 2 bytes behind an occurrence that added one
//           byte, so the i-th occurrence stands at 2i or later and ends
//           within T + i: at most T - 3 occurrences, T + (T - 3) bytes after;
//   k >= 5: the search resumes behind the inserted entry, so each occurrence
//           uses 3 bytes of the text as it was: at most (T - k) / 3 + 1
//           occurrences, each adding k - 3 bytes.
// Folding that over the entries in order gives the bound checked. Such
// growth multiplies from entry to entry, so inputs whose bound is beyond
// kMaxBound are not run: they would measure the allocator, not the code.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "text/uncommon_characters.h"

namespace {

constexpr double kMaxBound = 256 * 1024;

// The entries as the rule defines them: pieces between separator bytes.
double GrowthBound(const std::string& text, const std::string& list, const char* separators) {
  double t = static_cast<double>(text.size());
  size_t start = 0;
  while (start < list.size()) {
    start = list.find_first_not_of(separators, start);
    if (start == std::string::npos) break;
    size_t stop = list.find_first_of(separators, start);
    if (stop == std::string::npos) stop = list.size();
    const double k = static_cast<double>(stop - start);
    start = stop;
    if (k <= 3 || t < k) continue;
    if (k == 4) t += t - 3;
    else t += (static_cast<double>(static_cast<long long>((t - k) / 3)) + 1) * (k - 3);
    if (t > kMaxBound) break;
  }
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* begin = reinterpret_cast<const char*>(data);
  const void* nul = std::memchr(data, '\0', size);
  const size_t list_size = nul != nullptr ? static_cast<const char*>(nul) - begin : size;
  const std::string list(begin, list_size);
  const std::string text = nul != nullptr ? std::string(begin + list_size + 1, size - list_size - 1)
                                          : std::string();

  const double bound = GrowthBound(text, list, "|");
  if (bound > kMaxBound) return -1;  // not added to the corpus
  const std::string result = kx::ApplyCorrectionList(text, list, "|");
  FUZZ_CHECK(static_cast<double>(result.size()) <= bound);
  // A list of separators only has no entry.
  if (list.find_first_not_of('|') == std::string::npos) FUZZ_CHECK(result == text);
  return 0;
}
