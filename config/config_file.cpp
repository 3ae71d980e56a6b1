#include "config/config_file.h"

#include <cstdio>

#include "platform/platform.h"

namespace kx {
namespace {

constexpr unsigned kValueBufferSize = 255;
constexpr unsigned kValueReadSize = 254;  // keeps at most 253 characters

std::string ReadValue(const char* section, const char* key, const std::string& path) {
  char value[kValueBufferSize] = {0};
  os::ReadProfileString(section, key, "", value, kValueReadSize, path.c_str());
  value[kValueBufferSize - 1] = '\0';
  return value;
}

void PrintLine(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

std::string ConfigurationPath(const std::string& library_directory) {
  return library_directory + "./hsmconfig.ini";
}

std::string BuildEndpointUrl(const std::string& host, const std::string& port) {
  return "http://" + host + ":" + port + "/WebServiceTz/services/callBusiness";
}

int ReadConfiguration(const std::string& library_directory, KxConfig* config) {
  const std::string path = ConfigurationPath(library_directory);
  std::printf("FullPath:%s\n", path.c_str());
  std::fflush(stdout);
  if (!os::PathExists(path.c_str())) return -999;

  config->hsm = ReadValue("Server", "HSM", path);
  PrintLine(config->hsm);
  config->host = ReadValue("Server", "HostName", path);
  PrintLine(config->host);
  config->port = ReadValue("Server", "Port", path);
  PrintLine(config->port);
  config->endpoint = BuildEndpointUrl(config->host, config->port);
  PrintLine(config->endpoint);
  config->search = ReadValue("device", "search", path);
  PrintLine(config->search);
  return 0;
}

}  // namespace kx
