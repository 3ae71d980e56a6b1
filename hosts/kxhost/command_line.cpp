/*
 * Turns the arguments into a mode and, for native messaging, the caller's name. The exact one-flag
 * forms are tried first, then the three native-messaging forms; arguments that fit none leave the
 * default Mode::Usage.
 */
#include "hosts/kxhost/command_line.h"

#include <cstring>

namespace kx::host {
namespace {

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool EndsWith(const char* text, const char* suffix) {
  const size_t n = std::strlen(text), m = std::strlen(suffix);
  // The length test runs first, so the pointer never lands before the start of a shorter text.
  return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  if (argc == 2 && std::strcmp(argv[1], "--pipe") == 0) {
    line.mode = Mode::Pipe;
    return line;
  }
  if (argc == 2 && std::strcmp(argv[1], "--http") == 0) {
    line.mode = Mode::Http;
    return line;
  }
  // The caller's argument of each native-messaging form.
  const char* caller = nullptr;
  // The argc tests stand before each argv access, so no missing argument is dereferenced.
  const bool chrome_form =
      (argc == 2 || (argc == 3 && StartsWith(argv[2], "--parent-window="))) &&
      StartsWith(argv[1], "chrome-extension://");
  const bool firefox_form = argc == 3 && EndsWith(argv[1], ".json") && argv[2][0] != '-';
  const bool our_form = argc == 3 && std::strcmp(argv[1], "--native-messaging") == 0;
  if (our_form || firefox_form) {
    caller = argv[2];
  } else if (chrome_form) {
    caller = argv[1];
  }
  if (caller != nullptr) {
    line.mode = Mode::NativeMessaging;
    line.caller = caller;
  }
  return line;
}

}  // namespace kx::host
