#include "config/config_file.h"

#include "codes/outcome_codes.h"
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

// A positive whole number of at most nine digits, or 0 for anything else.
int PositiveNumber(const std::string& text) {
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

int ReadConfiguration(const std::string& library_directory, KxConfig* config,
                      const Diagnostics& diagnostics) {
  const std::string path = ConfigurationPath(library_directory);
  const auto print = [&diagnostics](const std::string& line) {
    DiagnosticLine(diagnostics, DiagnosticStream::Output, line);
  };
  // The console shows a value bare, the log with its key.
  const auto print_value = [&diagnostics](const char* key, const std::string& value) {
    DiagnosticValueLine(diagnostics, key, value);
  };
  print("FullPath:" + path);
  if (!os::PathExists(path.c_str())) {
    if (!diagnostics.log_file.empty()) LogLine(diagnostics, "hsmconfig.ini not found: " + path);
    return kOutcomeConfigMissing;
  }

  config->hsm = ReadValue("Server", "HSM", path);
  print_value("[Server] HSM", config->hsm);
  config->host = ReadValue("Server", "HostName", path);
  print_value("[Server] HostName", config->host);
  config->port = ReadValue("Server", "Port", path);
  print_value("[Server] Port", config->port);
  config->endpoint = BuildEndpointUrl(config->host, config->port);
  print_value("endpoint URL", config->endpoint);
  config->search = ReadValue("device", "search", path);
  print_value("[device] search", config->search);

  config->target_namespace = ReadValue("Server", "Namespace", path);
  config->fault_namespace = ReadValue("Server", "FaultNamespace", path);
  config->timeout_seconds = PositiveNumber(ReadValue("Server", "Timeout", path));
  return 0;
}

Diagnostics ReadDiagnosticsSettings(const std::string& library_directory) {
  Diagnostics diagnostics;
  const std::string path = ConfigurationPath(library_directory);
  // KXCARD_LOG names the log without the configuration file (a missing
  // hsmconfig.ini is logged too) and wins over [Log] File.
  std::string file = os::EnvironmentText("KXCARD_LOG");
  if (file.empty()) file = ReadValue("Log", "File", path);
  if (!file.empty())
    diagnostics.log_file = os::IsAbsolutePath(file.c_str()) ? file : library_directory + file;
  const int max_kib = PositiveNumber(ReadValue("Log", "MaxSize", path));
  diagnostics.log_max_bytes = (max_kib > 0 ? max_kib : kDefaultLogMaxKiB) * 1024LL;
  diagnostics.console = ReadValue("Log", "Console", path) != "0";
  return diagnostics;
}

}  // namespace kx
