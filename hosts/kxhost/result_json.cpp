#include "hosts/kxhost/result_json.h"

#include <json/json.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "text/ansi_wide.h"

namespace kx::host {
namespace {

constexpr unsigned char kBackslash = 0x5C;

bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// True when an entry of one character whose second byte is 0x5C (the only
// entries that change a text, see kx::ApplyCorrectionEntries) ends at `end`
// of the text and starts on one of the string's characters (`starts`): the
// writer's escape behind that character was taken away.
bool Corrected(const std::string& text, size_t end, const std::vector<size_t>& starts,
               const std::vector<std::string>& corrections) {
  for (const std::string& entry : corrections) {
    const size_t n = entry.size();
    if (n != 2 || n > end || static_cast<unsigned char>(entry[n - 1]) != kBackslash) continue;
    const size_t start = end - n;
    if (text.compare(start, n, entry) != 0) continue;
    if (std::find(starts.begin(), starts.end(), start) != starts.end()) return true;
  }
  return false;
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

}  // namespace

bool ResultTextToUtf8(const std::string& text, const std::vector<std::string>& corrections,
                      std::string* utf8) {
  std::string out;
  std::string run;  // GBK bytes of a string, up to the next escape or its end
  std::vector<size_t> starts;  // where the current string's characters start
  bool in_string = false;
  const size_t n = text.size();
  size_t i = 0;
  auto flush = [&]() {
    out += GbkToUtf8(run);
    run.clear();
  };
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (!in_string) {
      if (b >= 0x80) return false;
      if (b == '"') {
        in_string = true;
        starts.clear();
      }
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    starts.push_back(i);
    if (b == '"') {
      flush();
      out += '"';
      in_string = false;
      ++i;
    } else if (b == kBackslash) {
      // An escape of the writer: ASCII, kept as it is (the parser checks it).
      flush();
      const size_t length = i + 1 < n && text[i + 1] == 'u' ? 6 : 2;
      if (i + length > n) return false;
      out.append(text, i, length);
      i += length;
    } else if (IsLeadByte(b) && i + 1 < n &&
               static_cast<unsigned char>(text[i + 1]) == kBackslash) {
      if (Corrected(text, i + 2, starts, corrections)) {
        run.append(text, i, 2);  // the character's two bytes stand bare
        i += 2;
      } else if (i + 2 < n && static_cast<unsigned char>(text[i + 2]) == kBackslash) {
        run.append(text, i, 2);  // the character, then the writer's escape
        i += 3;
      } else {
        run += static_cast<char>(b);  // a lone first byte before an escape
        ++i;
      }
    } else if (IsLeadByte(b) && i + 1 < n && static_cast<unsigned char>(text[i + 1]) >= 0x40) {
      run.append(text, i, 2);
      i += 2;
    } else {
      run += static_cast<char>(b);
      ++i;
    }
  }
  if (in_string) return false;
  *utf8 = std::move(out);
  return true;
}

bool ReadAnswerJson(int rc, const std::string& text,
                    const std::vector<std::string>& corrections, std::string* json) {
  std::string utf8;
  if (!ResultTextToUtf8(text, corrections, &utf8)) return false;
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value document;
  std::string errors;
  if (!reader->parse(utf8.data(), utf8.data() + utf8.size(), &document, &errors) ||
      !document.isObject())
    return false;
  Json::Value answer(Json::objectValue);
  answer["rc"] = rc;
  answer["result"] = document;
  *json = Compact(answer);
  return true;
}

std::string TestConnectAnswerJson(int rc) {
  Json::Value answer(Json::objectValue);
  answer["rc"] = rc;
  return Compact(answer);
}

std::string ErrorJson(const std::string& reason) {
  Json::Value answer(Json::objectValue);
  answer["error"] = reason;
  return Compact(answer);
}

}  // namespace kx::host
