// The exact text form of the result document: compact JSON whose strings are
// copied byte for byte (GBK stays GBK), members in byte order of their names,
// one final line feed, then the uncommon-character correction.
#pragma once

#include <string>

#include <json/value.h>

namespace kx {

// The compact text of a value, without the final line feed.
void AppendCompactJson(const Json::Value& value, std::string* text);

// The whole write operation: compact text, line feed, correction.
std::string WriteResultText(const Json::Value& root);

}  // namespace kx
