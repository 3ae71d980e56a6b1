#include "config/config_file.h"

#include <cstdio>

#include "platform/platform.h"
#include "text/diagnostic_line.h"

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

// A positive whole number of seconds, or 0 for anything else.
int PositiveSeconds(const std::string& text) {
  if (text.empty() || text.size() > 9) return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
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
  PrintDiagnosticLine(config->hsm);
  config->host = ReadValue("Server", "HostName", path);
  PrintDiagnosticLine(config->host);
  config->port = ReadValue("Server", "Port", path);
  PrintDiagnosticLine(config->port);
  config->endpoint = BuildEndpointUrl(config->host, config->port);
  PrintDiagnosticLine(config->endpoint);
  config->search = ReadValue("device", "search", path);
  PrintDiagnosticLine(config->search);

  config->target_namespace = ReadValue("Server", "Namespace", path);
  config->fault_namespace = ReadValue("Server", "FaultNamespace", path);
  config->timeout_seconds = PositiveSeconds(ReadValue("Server", "Timeout", path));
  return 0;
}

}  // namespace kx
