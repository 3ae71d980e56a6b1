#include "config/config_file.h"

#include "codes/outcome_codes.h"
#include "platform/platform.h"

namespace kx {
namespace {

constexpr unsigned kValueBufferSize = 255;
constexpr unsigned kValueReadSize = 254;  // keeps at most 253 characters

// A value of the call's one read of the file. The optional values may come
// from a section read once (Windows); the four prescribed ones are read each
// on its own as the system reads them.
std::string ReadValue(os::ProfileFile* file, const char* section, const char* key,
                      bool optional = false) {
  char value[kValueBufferSize] = {0};
  os::ReadProfileFileValue(file, section, key, "", value, kValueReadSize, optional);
  value[kValueBufferSize - 1] = '\0';
  return value;
}

constexpr bool kOptional = true;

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

void OpenConfiguration(const std::string& library_directory, os::ProfileFile* file) {
  os::OpenProfileFile(ConfigurationPath(library_directory).c_str(), file);
}

int ReadConfiguration(os::ProfileFile* file, KxConfig* config, const Diagnostics& diagnostics) {
  const auto print = [&diagnostics](const std::string& line) {
    DiagnosticLine(diagnostics, DiagnosticStream::Output, line);
  };
  // The console shows a value bare, the log with its key.
  const auto print_value = [&diagnostics](const char* key, const std::string& value) {
    DiagnosticValueLine(diagnostics, key, value);
  };
  print("FullPath:" + file->path);
  if (!file->exists) {
    if (!diagnostics.log_file.empty())
      LogLine(diagnostics, "hsmconfig.ini not found: " + file->path);
    return kOutcomeConfigMissing;
  }

  config->hsm = ReadValue(file, "Server", "HSM");
  print_value("[Server] HSM", config->hsm);
  config->host = ReadValue(file, "Server", "HostName");
  print_value("[Server] HostName", config->host);
  config->port = ReadValue(file, "Server", "Port");
  print_value("[Server] Port", config->port);
  config->endpoint = BuildEndpointUrl(config->host, config->port);
  print_value("endpoint URL", config->endpoint);
  config->search = ReadValue(file, "device", "search");
  print_value("[device] search", config->search);

  config->target_namespace = ReadValue(file, "Server", "Namespace", kOptional);
  config->fault_namespace = ReadValue(file, "Server", "FaultNamespace", kOptional);
  config->timeout_seconds = PositiveNumber(ReadValue(file, "Server", "Timeout", kOptional));
  return 0;
}

int ReadConfiguration(const std::string& library_directory, KxConfig* config,
                      const Diagnostics& diagnostics) {
  os::ProfileFile file;
  OpenConfiguration(library_directory, &file);
  return ReadConfiguration(&file, config, diagnostics);
}

Diagnostics ReadDiagnosticsSettings(const std::string& library_directory, os::ProfileFile* file) {
  Diagnostics diagnostics;
  // KXCARD_LOG names the log without the configuration file (a missing
  // hsmconfig.ini is logged too) and wins over [Log] File.
  std::string log_file = os::EnvironmentText("KXCARD_LOG");
  if (log_file.empty()) log_file = ReadValue(file, "Log", "File", kOptional);
  if (!log_file.empty())
    diagnostics.log_file =
        os::IsAbsolutePath(log_file.c_str()) ? log_file : library_directory + log_file;
  const int max_kib = PositiveNumber(ReadValue(file, "Log", "MaxSize", kOptional));
  diagnostics.log_max_bytes = (max_kib > 0 ? max_kib : kDefaultLogMaxKiB) * 1024LL;
  diagnostics.console = ReadValue(file, "Log", "Console", kOptional) != "0";
  return diagnostics;
}

Diagnostics ReadDiagnosticsSettings(const std::string& library_directory) {
  os::ProfileFile file;
  OpenConfiguration(library_directory, &file);
  return ReadDiagnosticsSettings(library_directory, &file);
}

}  // namespace kx
