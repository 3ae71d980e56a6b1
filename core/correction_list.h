// The per-user list of uncommon characters, read at every write of a result
// text: the registry value "uncommon_character" under
// HKEY_CURRENT_USER\Software\Talvenor\Jsoncpp (on POSIX its file, see
// platform/platform.h).
#pragma once

#include <string>
#include <vector>

namespace kx {

// The list's entries for WriteResultText, those that change a text (each
// listed character once); none when the value is missing, of another type,
// or cannot be read.
std::vector<std::string> ReadCorrectionList();

}  // namespace kx
