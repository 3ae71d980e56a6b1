/*
 * Turns the [Web] section of the ini file into a WebSettings value and matches origins against it.
 * ReadWebSettings fetches both values as text and parses them. OriginAllowed works on that struct
 * alone, so a check does not open the file again.
 */
#include "hosts/kxhost/web_settings.h"

#include <algorithm>
#include <vector>

#include "platform/platform.h"

namespace kx::host {
namespace {

std::string ReadValue(const char* key, const std::string& ini_path, unsigned size) {
  std::vector<char> buffer(size, '\0');
  const unsigned n =
      os::ReadProfileString("Web", key, "", buffer.data(), size, ini_path.c_str());
  return std::string(buffer.data(), n);
}

int ParsePort(const std::string& text) {
  // Five digits reach at most 99999, so the sum below cannot overflow an int. "70000" passes the
  // digit loop and gets the default from the range check.
  if (text.empty() || text.size() > 5) return kDefaultWebPort;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefaultWebPort;
    port = port * 10 + (c - '0');
  }
  return port >= 1 && port <= 65535 ? port : kDefaultWebPort;
}

std::string WithoutTrailingSlash(const std::string& origin) {
  if (!origin.empty() && origin.back() == '/') return origin.substr(0, origin.size() - 1);
  return origin;
}

}  // namespace

WebSettings ReadWebSettings(const std::string& ini_path) {
  WebSettings settings;
  settings.port = ParsePort(ReadValue("Port", ini_path, 16));
  const std::string list = ReadValue("AllowedOrigins", ini_path, 8192);
  size_t start = 0;
  while ((start = list.find_first_not_of(" \t", start)) != std::string::npos) {
    size_t stop = list.find_first_of(" \t", start);
    if (stop == std::string::npos) stop = list.size();
    settings.allowed_origins.push_back(list.substr(start, stop - start));
    start = stop;
  }
  return settings;
}

bool OriginAllowed(const WebSettings& settings, const std::string& origin) {
  const std::string wanted = WithoutTrailingSlash(origin);
  // Catches both "" and "/"; without it a listed "/" would match them, being empty too once its
  // slash is dropped.
  if (wanted.empty()) return false;
  return std::any_of(settings.allowed_origins.begin(), settings.allowed_origins.end(),
                     [&](const std::string& listed) { return WithoutTrailingSlash(listed) == wanted; });
}

}  // namespace kx::host
