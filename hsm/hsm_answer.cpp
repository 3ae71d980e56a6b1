/*
 * Picks values out of the answer by plain substring search, without parsing XML.
 */
#include "hsm/hsm_answer.h"

#include <cstring>

namespace kx {

std::string TaggedText(const std::string& answer, const char* open, const char* close) {
  const size_t start = answer.find(open);
  const size_t end = answer.find(close);
  if (start == std::string::npos || end == std::string::npos) return std::string();
  const size_t begin = start + std::strlen(open);
  // With "[A]0[/A]", begin is 3 and end 4, giving "0"; an end before begin would wrap the unsigned
  // length.
  return end > begin ? answer.substr(begin, end - begin) : std::string();
}

std::string ResultValue(const std::string& answer, const char* tag) {
  const size_t start = answer.find(tag);
  if (start == std::string::npos) return std::string();
  return answer.substr(start + std::strlen(tag), kResultValueLength);
}

}  // namespace kx
