// A driver's 1024-byte output buffer as the read flow maps it: the text in
// the buffer (DriverText) as a card information record (FillCardInfo, then a
// success) and as a first-step record (FillStep1Info, then a driver failure
// whose message is the raw text, as a failed second step leaves it), each
// written by WriteResultText with a correction list in place.
//
// The first input byte chooses how the rest fills the buffer: cut to 1024
// bytes and padded with NUL bytes, or repeated to fill all 1024 bytes (a
// driver that leaves no NUL). The text must be the one built here character
// by character from the document: one object, members in byte order of
// their names, GBK characters whole (a lead byte that begins no valid pair
// made '?', the writer's escape of a second byte 0x5C taken away for the
// listed characters only), one final line feed. The list names every
// character whose second byte is 0x5C, so the text must be JSON read as GBK
// too, the raw driver text in a message included.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/correction_list.h"
#include "core/result_document.h"
#include "drivers/card_records.h"
#include "drivers/driver_contract.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/gbk_json.h"
#include "platform/platform.h"
#include "text/ansi_wide.h"
#include "text/json_text.h"

namespace {

using kxfuzz::IsGbkJsonObjectLine;
using kxfuzz::IsLead;
using kxfuzz::IsTrail;

// The characters of the correction list by their first byte: every
// character of the code page whose second byte is 0x5C.
bool g_listed[256];
bool IsListed(unsigned char lead, unsigned char trail) { return trail == 0x5C && g_listed[lead]; }

// The list as the registry's text holds it (UTF-8 on POSIX).
std::string BackslashCharacterList() {
  std::wstring list;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    const std::string bytes = {static_cast<char>(lead), '\x5C'};
    const std::wstring wide = kx::AnsiToWide(bytes);
    if (wide.size() != 1 || kx::WideToAnsi(wide) != bytes) continue;
    g_listed[lead] = true;
    list += (list.empty() ? L"" : L"|") + wide;
  }
  const int length = static_cast<int>(list.size());
  const int n = kx::os::WideToMultiByte(kx::os::Charset::Utf8, list.data(), length, nullptr, 0);
  std::string utf8(static_cast<size_t>(n), '\0');
  kx::os::WideToMultiByte(kx::os::Charset::Utf8, list.data(), length, &utf8[0], n);
  return utf8;
}

// The text that the writer and the correction must make of a string, built
// character by character: a double-byte character is copied; the writer
// escapes its second byte when that is 0x5C, and the correction takes the
// escape away again for a listed character; single bytes are escaped as the
// JSON text form says.
void AppendExpectedString(const std::string& s, std::string* text) {
  static const char kHex[] = "0123456789ABCDEF";
  text->push_back('"');
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (IsLead(c)) {
      if (i + 1 < s.size() && IsTrail(static_cast<unsigned char>(s[i + 1]))) {
        const unsigned char trail = static_cast<unsigned char>(s[i + 1]);
        text->append(s, i, 2);
        if (trail == 0x5C && !IsListed(c, trail)) text->push_back('\\');
        i += 2;
      } else {
        text->push_back('?');
        ++i;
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
          text->append("\\u00");
          text->push_back(kHex[c >> 4]);
          text->push_back(kHex[c & 0xF]);
        } else {
          text->push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  text->push_back('"');
}

// The whole result text of a document of strings, booleans and integers.
std::string ExpectedText(const Json::Value& document) {
  std::vector<std::string> names = document.getMemberNames();
  std::sort(names.begin(), names.end());
  std::string text = "{";
  for (const std::string& name : names) {
    if (text.size() > 1) text.push_back(',');
    AppendExpectedString(name, &text);
    text.push_back(':');
    const Json::Value& value = document[name];
    if (value.isString()) AppendExpectedString(value.asString(), &text);
    else if (value.isBool()) text.append(value.asBool() ? "true" : "false");
    else text.append(std::to_string(value.asInt()));
  }
  text.append("}\n");
  return text;
}

void CheckWritten(const Json::Value& document) {
  const std::string text = kx::WriteResultText(document, kx::ReadCorrectionList());
  FUZZ_CHECK(text == ExpectedText(document));
  FUZZ_CHECK(IsGbkJsonObjectLine(text));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The correction list lives under $XDG_CONFIG_HOME: a folder of this
  // process's own in the system's temporary folder, removed at exit.
  std::string root = (std::filesystem::temp_directory_path() / "kxcard-fuzz-XXXXXX").string();
  if (mkdtemp(&root[0]) == nullptr) std::abort();
  const std::string folder = root + "/Talvenor/Jsoncpp";
  mkdir((root + "/Talvenor").c_str(), 0700);
  mkdir(folder.c_str(), 0700);
  std::FILE* file = std::fopen((folder + "/uncommon_character").c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fputs(BackslashCharacterList().c_str(), file);
  std::fclose(file);
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  static std::string removed_at_exit;
  removed_at_exit = root;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(removed_at_exit, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool fill = (data[0] & 1) != 0;
  ++data;
  --size;

  char buffer[kx::kDriverBufferSize];
  std::memset(buffer, 0, sizeof buffer);
  if (fill && size > 0) {
    for (size_t k = 0; k < sizeof buffer; ++k) buffer[k] = static_cast<char>(data[k % size]);
  } else {
    std::memcpy(buffer, data, size < sizeof buffer ? size : sizeof buffer);
  }
  const std::string text = kx::DriverText(buffer);
  FUZZ_CHECK(text.size() <= sizeof buffer);
  FUZZ_CHECK(text.find('\0') == std::string::npos);

  Json::Value card(Json::objectValue);
  kx::FillCardInfo(text, &card);
  kx::RecordSuccess(&card, kx::kMessagePsamReadOk);
  FUZZ_CHECK(card.size() == 15);
  CheckWritten(card);

  Json::Value step1(Json::objectValue);
  kx::FillStep1Info(text, &step1);
  FUZZ_CHECK(step1.size() == 9 || step1.size() == 10);
  kx::RecordFailure(&step1, -25, text);
  CheckWritten(step1);
  return 0;
}
