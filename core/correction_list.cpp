/*
 * Fetches the registry text anew at each call and passes it on with "|"; an empty text yields no
 * entries.
 */
#include "core/correction_list.h"

#include "platform/platform.h"
#include "text/uncommon_characters.h"

namespace kx {

std::vector<std::string> ReadCorrectionList() {
  const std::wstring list =
      os::ReadRegistryText(1, "Software\\Talvenor\\Jsoncpp", "uncommon_character");
  if (list.empty()) return {};
  return EffectiveCorrectionEntries(list, L"|");
}

}  // namespace kx
