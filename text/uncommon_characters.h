// Correction of uncommon characters: a GBK character whose second byte is a
// backslash (0x5C) comes out of the JSON writer as its first byte and an
// escaped backslash; the characters of a list configured per user are turned
// back into their own two bytes.
#pragma once

#include <string>
#include <vector>

namespace kx {

// The entries of a list: its pieces between separator characters (a run of
// separators counts as one, no entry is empty), each converted to the ANSI
// code page. A piece with a character that the code page lacks is left out.
std::vector<std::string> CorrectionEntries(const std::wstring& list, const wchar_t* separators);

// Applies entries to a writer's text. An entry that ends with a double-byte
// character whose second byte is 0x5C stands, at a character boundary, in
// front of the writer's escape of that byte: its second backslash is removed.
// Nothing else changes: an escape is removed once whichever entries match it,
// and other entries (one byte, another last character) have no effect.
std::string ApplyCorrectionEntries(const std::string& text, const std::vector<std::string>& entries);

// The same for a list given as ANSI bytes, cut at bytes of `separators`.
std::string ApplyCorrectionList(const std::string& text, const std::string& list,
                                const char* separators);

}  // namespace kx
