// The exact text form of the result document: compact JSON whose strings are
// copied byte for byte (GBK stays GBK), members in byte order of their names,
// one final line feed, then the uncommon-character correction.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

namespace kx {

// The compact text of a value, without the final line feed.
void AppendCompactJson(const Json::Value& value, std::string* text);

// The whole write operation: compact text, line feed, and the correction by
// the entries of the per-user list (see text/uncommon_characters.h).
std::string WriteResultText(const Json::Value& root,
                            const std::vector<std::string>& correction_entries);

}  // namespace kx
