/*
 * Answers a browser extension's JSON messages one after another until the input ends or a frame
 * fails. Each message passes from ReadFrame through Answer, which picks the command and calls the
 * library, to WriteFrame. OpenLibrary must have succeeded before, since both the settings' folder
 * and the library calls depend on it.
 */
#include "hosts/kxhost/native_messaging_mode.h"

#include <json/json.h>

#include <cstdio>
#include <memory>

#include "core/correction_list.h"
#include "hosts/kxhost/frame_io.h"
#include "hosts/kxhost/library_calls.h"
#include "hosts/kxhost/result_json.h"
#include "hosts/kxhost/web_settings.h"

namespace kx::host {
namespace {

// The command of a message, empty when the message is not a JSON object
// with a string member "cmd".
std::string CommandOf(const std::string& message) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  // The order matters: looking up a member by name is valid only on an object or null, so isObject
  // comes first. A missing "cmd" reads as null and fails isString.
  if (!reader->parse(message.data(), message.data() + message.size(), &value, &errors) ||
      !value.isObject() || !value["cmd"].isString())
    return std::string();
  return value["cmd"].asString();
}

std::string Answer(const std::string& message) {
  const std::string command = CommandOf(message);
  // An empty "cmd" string ends up here too, not at the unknown-command answer.
  if (command.empty()) return ErrorJson("malformed message");
  if (command == "read") {
    const ReadAnswer result = ReadCard();
    std::string json;
    if (!ReadAnswerJson(result.rc, result.text, ReadCorrectionList(), &json))
      return ErrorJson("the library's result text is not JSON");
    return json;
  }
  if (command == "test-connect") return TestConnectAnswerJson(TestConnect());
  return ErrorJson("unknown command");
}

}  // namespace

int RunNativeMessagingMode(const std::string& caller) {
  const WebSettings settings = ReadWebSettings(DeploymentFolder() + "hsmconfig.ini");
  // Decided once, before the first message: a changed settings file counts only from the next
  // start.
  const bool allowed = OriginAllowed(settings, caller);
  if (!allowed) std::fprintf(stderr, "kxhost: the caller is not in [Web] AllowedOrigins\n");
  for (;;) {
    std::string message;
    const FrameRead read = ReadFrame(ByteOrder::Native, kMaxNativeMessage, &message);
    if (read == FrameRead::End) return 0;
    if (read == FrameRead::TooLong) {
      // The rest of the frame is not read: the stream cannot go on.
      WriteFrame(ByteOrder::Native, ErrorJson("message too long"));
      return 1;
    }
    if (read == FrameRead::Broken) return 1;
    // A refused caller's frames are still consumed, which keeps the stream in step, but their
    // content is never parsed.
    const std::string answer = allowed ? Answer(message) : ErrorJson("origin not allowed");
    if (!WriteFrame(ByteOrder::Native, answer)) return 0;
  }
}

}  // namespace kx::host
