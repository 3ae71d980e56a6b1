// The [Web] section of the deployment's hsmconfig.ini (the library ignores
// it): the web service's port and the origins that may read a card through
// the web service or native messaging.
#pragma once

#include <string>
#include <vector>

namespace kx::host {

// The port of kxhost --http when [Web] Port is missing or not a port.
constexpr int kDefaultWebPort = 17300;

struct WebSettings {
  int port = kDefaultWebPort;
  std::vector<std::string> allowed_origins;  // none by default
};

// [Web] Port: a whole number 1 to 65535, else the default. [Web]
// AllowedOrigins: origins separated by blanks.
WebSettings ReadWebSettings(const std::string& ini_path);

// True when the origin is listed: compared exactly, after one trailing "/"
// is dropped from either (Chrome names an extension
// "chrome-extension://<id>/"). The empty origin is never listed.
bool OriginAllowed(const WebSettings& settings, const std::string& origin);

}  // namespace kx::host
