// Correction of uncommon characters: a GBK character whose second byte is a
// backslash (0x5C) comes out of the JSON writer as its first byte and an
// escaped backslash; the characters of a list configured per user are turned
// back into their own two bytes.
#pragma once

#include <string>

namespace kx {

// Reads the list (registry value "uncommon_character" under
// HKEY_CURRENT_USER\Software\Talvenor\Jsoncpp, or its POSIX substitute) and
// applies it.
std::string CorrectUncommonCharacters(const std::string& text, const char* separators);

// Applies a given list: the entries are the pieces of `list` between bytes of
// `separators`; each occurrence of an entry has three bytes replaced by the
// entry. An occurrence that starts on the second byte of a double-byte
// character is none.
std::string ApplyCorrectionList(const std::string& text, const std::string& list,
                                const char* separators);

}  // namespace kx
