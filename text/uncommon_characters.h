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

// The entries of the list that change a text (see ApplyCorrectionEntries),
// each character once, in list order: the same correction as all entries,
// at one step per entry and with at most one string per lead byte, however
// long the list.
std::vector<std::string> EffectiveCorrectionEntries(const std::wstring& list,
                                                    const wchar_t* separators);

// Applies entries to a writer's text. An entry of one double-byte character
// whose second byte is 0x5C restores that character where the writer's
// escape of its second byte follows its first byte at a character boundary:
// the second backslash is removed, once whichever entries name it. Other
// entries change nothing: three bytes replaced by an entry of three bytes are
// the same bytes, and entries of one byte, of four or more, or of another
// character would corrupt the text. One pass over the text, one step per
// entry.
std::string ApplyCorrectionEntries(const std::string& text, const std::vector<std::string>& entries);

}  // namespace kx
