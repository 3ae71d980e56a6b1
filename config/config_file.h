// "hsmconfig.ini" beside the library: read at every KX_ReadCard call.
#pragma once

#include <string>

#include "diag/diagnostics.h"
#include "platform/platform.h"

namespace kx {

struct KxConfig {
  std::string hsm;       // [Server] HSM: "0" plain mode, "1" encryption-machine mode
  std::string host;      // [Server] HostName
  std::string port;      // [Server] Port
  std::string search;    // [device] search: "0" probe, otherwise a driver type
  std::string endpoint;  // built from host and port

  // Optional settings of the service exchange, not printed. Empty when
  // absent; the exchange then uses its defaults.
  std::string target_namespace;  // [Server] Namespace
  std::string fault_namespace;   // [Server] FaultNamespace
  int timeout_seconds = 0;       // [Server] Timeout: a positive whole number, else 0
};

// The library directory followed by "./hsmconfig.ini".
std::string ConfigurationPath(const std::string& library_directory);

// "http://" host ":" port and the service path; nothing is validated.
std::string BuildEndpointUrl(const std::string& host, const std::string& port);

// The call's one read of hsmconfig.ini (see os::ProfileFile): every value
// of the call comes from it.
void OpenConfiguration(const std::string& library_directory, os::ProfileFile* file);

// Prints the path and the values as it reads them. Returns 0, or -999 when
// the file does not exist (nothing else is read).
int ReadConfiguration(os::ProfileFile* file, KxConfig* config,
                      const Diagnostics& diagnostics = Diagnostics());
// The same, with a read of the file of its own.
int ReadConfiguration(const std::string& library_directory, KxConfig* config,
                      const Diagnostics& diagnostics = Diagnostics());

// Where the call's diagnostic lines go: the environment variable KXCARD_LOG
// or else the optional [Log] section's "File", either relative to the
// library directory or absolute, "MaxSize" in KiB (a
// positive whole number, else 1024), "Console" ("0" for no console lines).
// Without the file or the section: the console only.
Diagnostics ReadDiagnosticsSettings(const std::string& library_directory, os::ProfileFile* file);
Diagnostics ReadDiagnosticsSettings(const std::string& library_directory);

}  // namespace kx
