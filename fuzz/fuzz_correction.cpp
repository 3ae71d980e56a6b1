// The uncommon-character correction on a list and a driver record of the
// input's. The first byte chooses whether the list gets, after its own
// entries, every character of the document whose second byte is 0x5C; the
// bytes up to the next NUL are the list (UTF-8, as the registry's wide text
// arrives), the rest is a card information record, mapped as the read flow
// maps it and written by the writer.
//
// Checked against the writer's text, read independently here: the corrected
// text is the writer's text with some of the writer's escapes of a second
// byte 0x5C taken away and nothing else; such an escape is taken away when
// its character is listed alone, and only when an entry ends with its
// character; with every such character listed, the text read as GBK is
// valid JSON (one object, then a line feed).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

#include "drivers/card_records.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/gbk_json.h"
#include "platform/platform.h"
#include "text/ansi_wide.h"
#include "text/json_text.h"
#include "text/uncommon_characters.h"

namespace {

using kxfuzz::IsGbkJsonObjectLine;
using kxfuzz::IsLead;
using kxfuzz::IsTrail;

// A writer's escape of a second byte 0x5C: the position of its second
// backslash in the writer's text, and the character's two bytes.
struct Escape {
  size_t position;
  std::string character;
};

// Reads the writer's text as bytes (its strings are byte strings with JSON
// escapes), takes each string's bytes apart into GBK characters and lists
// the escapes of their second bytes 0x5C.
std::vector<Escape> EscapesOf(const std::string& text) {
  std::vector<Escape> escapes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    std::string bytes;           // the string's bytes
    std::vector<size_t> ends;    // where each byte's form in the text ends
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\') {
        const char e = text[++i];
        bytes.push_back(e == '\\' || e == '"' || e == '/' ? e : '?');
        if (e == 'u') i += 4;
      } else {
        bytes.push_back(text[i]);
      }
      ends.push_back(i);
    }
    for (size_t k = 0; k < bytes.size(); ++k) {
      const unsigned char c = static_cast<unsigned char>(bytes[k]);
      if (!IsLead(c) || k + 1 >= bytes.size() || !IsTrail(static_cast<unsigned char>(bytes[k + 1])))
        continue;
      if (bytes[k + 1] == '\\') escapes.push_back(Escape{ends[k + 1], bytes.substr(k, 2)});
      ++k;
    }
  }
  return escapes;
}

std::wstring FromUtf8(const std::string& bytes) {
  if (bytes.empty()) return std::wstring();
  const int length = static_cast<int>(bytes.size());
  const int n = kx::os::MultiByteToWide(kx::os::Charset::Utf8, bytes.data(), length, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  kx::os::MultiByteToWide(kx::os::Charset::Utf8, bytes.data(), length, &wide[0], n);
  return wide;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return -1;
  const bool list_every_character = (data[0] & 1) != 0;
  const char* begin = reinterpret_cast<const char*>(data) + 1;
  const size_t rest = size - 1;
  const void* nul = std::memchr(begin, '\0', rest);
  const size_t list_size = nul != nullptr ? static_cast<const char*>(nul) - begin : rest;
  const std::string record = nul != nullptr ? std::string(begin + list_size + 1, rest - list_size - 1)
                                            : std::string();

  Json::Value document(Json::objectValue);
  kx::FillCardInfo(record, &document);
  document["Success"] = true;
  std::string text;
  kx::AppendCompactJson(document, &text);
  text.push_back('\n');
  const std::vector<Escape> escapes = EscapesOf(text);

  std::wstring list = FromUtf8(std::string(begin, list_size));
  if (list_every_character) {
    for (const Escape& e : escapes) list += L"|" + kx::AnsiToWide(e.character);
  }
  const std::vector<std::string> entries = kx::CorrectionEntries(list, L"|");
  const std::string result = kx::ApplyCorrectionEntries(text, entries);
  // The entries that the read flow takes (those that change a text, each
  // character once) correct alike.
  FUZZ_CHECK(kx::ApplyCorrectionEntries(text, kx::EffectiveCorrectionEntries(list, L"|")) == result);

  std::set<std::string> alone(entries.begin(), entries.end());
  auto ends_an_entry = [&](const std::string& character) {
    for (const std::string& entry : entries)
      if (entry.size() >= 2 && entry.compare(entry.size() - 2, 2, character) == 0) return true;
    return false;
  };

  // The writer's text with some escapes taken away, nothing else: each
  // escape of a character listed alone is taken away, one whose character
  // ends no entry is kept. Taking a byte 0x5C out of a run of them gives the
  // same text whichever it is, so the possible counts of bytes taken away
  // so far are followed through the text.
  std::vector<char> reachable(escapes.size() + 1, 0);
  reachable[0] = 1;
  size_t next_escape = 0;
  for (size_t t = 0; t < text.size(); ++t) {
    const bool is_escape = next_escape < escapes.size() && escapes[next_escape].position == t;
    const bool must_go = is_escape && alone.count(escapes[next_escape].character) > 0;
    const bool may_go = is_escape && ends_an_entry(escapes[next_escape].character);
    std::vector<char> after(reachable.size(), 0);
    for (size_t k = 0; k <= next_escape && k < reachable.size(); ++k) {
      if (!reachable[k]) continue;
      const size_t r = t - k;
      if (!must_go && r < result.size() && result[r] == text[t]) after[k] = 1;
      if (may_go) after[k + 1] = 1;
    }
    reachable.swap(after);
    if (is_escape) ++next_escape;
  }
  FUZZ_CHECK(result.size() <= text.size() && text.size() - result.size() < reachable.size() &&
             reachable[text.size() - result.size()]);

  bool all_listed = true;
  for (const Escape& e : escapes) all_listed = all_listed && alone.count(e.character) > 0;
  if (all_listed) FUZZ_CHECK(IsGbkJsonObjectLine(result));
  return 0;
}
