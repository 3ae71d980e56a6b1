#include "text/json_text.h"

#include <algorithm>
#include <vector>

#include <json/writer.h>

#include "text/uncommon_characters.h"

namespace kx {
namespace {

void AppendQuoted(const char* begin, const char* end, std::string* text) {
  static const char kHex[] = "0123456789ABCDEF";
  text->push_back('"');
  for (const char* p = begin; p != end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
      case '"': text->append("\\\""); break;
      case '\\': text->append("\\\\"); break;
      case '\b': text->append("\\b"); break;
      case '\f': text->append("\\f"); break;
      case '\n': text->append("\\n"); break;
      case '\r': text->append("\\r"); break;
      case '\t': text->append("\\t"); break;
      default:
        if (c < 0x20) {
          const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          text->append(escape, sizeof escape);
        } else {
          // Bytes from 0x80 up are copied as they are: GBK text stays GBK.
          text->push_back(static_cast<char>(c));
        }
    }
  }
  text->push_back('"');
}

}  // namespace

void AppendCompactJson(const Json::Value& value, std::string* text) {
  switch (value.type()) {
    case Json::nullValue: text->append("null"); break;
    case Json::booleanValue: text->append(value.asBool() ? "true" : "false"); break;
    case Json::intValue: text->append(Json::valueToString(value.asLargestInt())); break;
    case Json::uintValue: text->append(Json::valueToString(value.asLargestUInt())); break;
    case Json::realValue: text->append(Json::valueToString(value.asDouble())); break;
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      if (value.getString(&begin, &end)) AppendQuoted(begin, end, text);
      else text->append("\"\"");
      break;
    }
    case Json::arrayValue: {
      text->push_back('[');
      for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
        if (i > 0) text->push_back(',');
        AppendCompactJson(value[i], text);
      }
      text->push_back(']');
      break;
    }
    case Json::objectValue: {
      // Names in ascending order of their bytes as unsigned values, a prefix
      // first (char_traits<char> compares unsigned, as std::string does);
      // the names are read in place, not copied.
      struct Member {
        const char* name;
        size_t size;
        const Json::Value* value;
      };
      std::vector<Member> members;
      members.reserve(value.size());
      for (Json::Value::const_iterator it = value.begin(); it != value.end(); ++it) {
        const char* end = nullptr;
        const char* name = it.memberName(&end);
        members.push_back(Member{name, static_cast<size_t>(end - name), &*it});
      }
      std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
        const int c = std::char_traits<char>::compare(a.name, b.name, std::min(a.size, b.size));
        return c != 0 ? c < 0 : a.size < b.size;
      });
      text->push_back('{');
      bool first = true;
      for (const Member& member : members) {
        if (!first) text->push_back(',');
        first = false;
        AppendQuoted(member.name, member.name + member.size, text);
        text->push_back(':');
        AppendCompactJson(*member.value, text);
      }
      text->push_back('}');
      break;
    }
  }
}

std::string WriteResultText(const Json::Value& root) {
  std::string text;
  AppendCompactJson(root, &text);
  text.push_back('\n');
  return CorrectUncommonCharacters(text, "|");
}

}  // namespace kx
