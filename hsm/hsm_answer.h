// What the read flow takes out of the service's answer text: tagged texts
// (the return code, the return text) and the two 32-byte result values.
#pragma once

#include <cstddef>
#include <string>

namespace kx {

// Length of a result value.
constexpr size_t kResultValueLength = 32;

// The text between the first `open` and the first `close` tag, both searched
// from the start; empty when either is missing or they stand the wrong way.
std::string TaggedText(const std::string& answer, const char* open, const char* close);

// The 32 bytes after the first `tag` (fewer where the text ends sooner),
// empty when the tag is missing; the closing tag is not looked for.
std::string ResultValue(const std::string& answer, const char* tag);

}  // namespace kx
