// The diagnostic lines of a call: on standard output and standard error, as
// a console shows them, and in the optional log file that KXCARD_LOG or the
// [Log] section of hsmconfig.ini names, each logged line stamped with the
// local time, the process id and the call's sequence number. The log also
// gets lines of its own (labelled values, the closing line of a call). Hosts
// without a console (most kiosk applications) read the log.
#pragma once

#include <cstddef>
#include <string>

namespace kx {

enum class DiagnosticStream { Output, Error };

// Default of [Log] MaxSize, in KiB.
constexpr long long kDefaultLogMaxKiB = 1024;

// Made by each call from the [Log] section and passed down. The defaults
// are a configuration without that section: console lines only.
struct Diagnostics {
  bool console = true;                               // [Log] Console, "0" for off
  std::string log_file;  // KXCARD_LOG, else [Log] File, as a full path; empty: none
  long long log_max_bytes = kDefaultLogMaxKiB * 1024;  // [Log] MaxSize
  unsigned long call_number = 0;                     // the call's sequence number
};

// One line of `size` bytes, given without its line feed. Standard output
// lines are flushed at once. Needs no memory for the console; the log misses
// a line that finds none.
void DiagnosticLine(const Diagnostics& diagnostics, DiagnosticStream stream, const char* line,
                    size_t size) noexcept;

inline void DiagnosticLine(const Diagnostics& diagnostics, DiagnosticStream stream,
                           const std::string& line) noexcept {
  DiagnosticLine(diagnostics, stream, line.data(), line.size());
}

// One line for the log alone (a closing line, a labelled value): the
// console never shows it.
void LogLine(const Diagnostics& diagnostics, const std::string& line) noexcept;

// A configuration value: the console shows it bare on standard output, the
// log as "<label>=<value>". Without a log no memory is needed.
void DiagnosticValueLine(const Diagnostics& diagnostics, const char* label,
                         const std::string& value) noexcept;

// A NUL-terminated text of lines each ended by a line feed (a fault
// description) for the log alone: the console has it from elsewhere.
void LogDiagnosticText(const Diagnostics& diagnostics, const char* text) noexcept;

}  // namespace kx
