#include "text/json_text.h"

#include <vector>

#include <json/writer.h>

#include "text/uncommon_characters.h"

namespace kx {
namespace {

bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool IsTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE); }

// Bytes are copied as they are, GBK stays GBK, but a text is taken apart into
// GBK characters first: a lead byte that does not begin a valid pair (a
// driver's text is copied unconverted) becomes '?', for a GBK reader would
// take it together with the next byte, the writer's escape or the closing
// quote among them, and read no JSON at all.
void AppendQuoted(const char* begin, const char* end, std::string* text) {
  static const char kHex[] = "0123456789ABCDEF";
  text->push_back('"');
  for (const char* p = begin; p != end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (IsLeadByte(c)) {
      if (p + 1 != end && IsTrailByte(static_cast<unsigned char>(p[1]))) {
        text->push_back(static_cast<char>(c));
        ++p;
        // The one second byte that the writer escapes (see
        // text/uncommon_characters.h).
        if (*p == '\\') text->push_back('\\');
        text->push_back(*p);
      } else {
        text->push_back('?');
      }
      continue;
    }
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
          // 0x80 and 0xFF are characters of their own in code page 936.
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
      // jsoncpp keeps the members in ascending order of their names' bytes
      // as unsigned values, a prefix first: the order of the text. The names
      // are read in place, not copied.
      text->push_back('{');
      bool first = true;
      for (Json::Value::const_iterator it = value.begin(); it != value.end(); ++it) {
        if (!first) text->push_back(',');
        first = false;
        const char* end = nullptr;
        const char* name = it.memberName(&end);
        AppendQuoted(name, end, text);
        text->push_back(':');
        AppendCompactJson(*it, text);
      }
      text->push_back('}');
      break;
    }
  }
}

std::string WriteResultText(const Json::Value& root,
                            const std::vector<std::string>& correction_entries) {
  std::string text;
  AppendCompactJson(root, &text);
  text.push_back('\n');
  return correction_entries.empty() ? text : ApplyCorrectionEntries(text, correction_entries);
}

}  // namespace kx
