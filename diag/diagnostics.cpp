#include "diag/diagnostics.h"

#include <cstring>

#include "platform/platform.h"

namespace kx {
namespace {

#ifdef _WIN32
const char kLogLineEnd[] = "\r\n";
#else
const char kLogLineEnd[] = "\n";
#endif

// Appends the lines to the log, each with its stamp. Writing the log never
// changes a read: a file that cannot be written is skipped.
void LogLines(const Diagnostics& diagnostics, const char* text, size_t size) noexcept try {
  const std::string stamp = os::LocalTimestamp() + " [" + std::to_string(os::ProcessId()) +
                            "] #" + std::to_string(diagnostics.call_number) + " ";
  std::string lines;
  for (size_t start = 0;;) {
    const void* nl = std::memchr(text + start, '\n', size - start);
    const size_t end = nl != nullptr ? static_cast<const char*>(nl) - text : size;
    // A carriage return before the line feed (Windows' error texts carry
    // them) belongs to the line end, which is the log's own.
    const size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
    lines += stamp;
    lines.append(text + start, stop - start);
    lines += kLogLineEnd;
    if (end >= size) break;
    start = end + 1;
  }
  const char* path = diagnostics.log_file.c_str();
  // At the size limit the file becomes <name>.1 and a new one is begun.
  const long long file_size = os::FileSize(path);
  if (file_size > 0 && file_size + static_cast<long long>(lines.size()) > diagnostics.log_max_bytes)
    os::RenameReplacing(path, (diagnostics.log_file + ".1").c_str());
  os::AppendToFile(path, lines.data(), lines.size());
} catch (...) {
  // No memory for the stamped lines: the log misses them, the read goes on.
}

}  // namespace

void DiagnosticLine(const Diagnostics& diagnostics, DiagnosticStream stream, const char* line,
                    size_t size) noexcept {
  if (diagnostics.console) os::WriteStandardLine(stream == DiagnosticStream::Error, line, size);
  if (!diagnostics.log_file.empty()) LogLines(diagnostics, line, size);
}

void LogLine(const Diagnostics& diagnostics, const std::string& line) noexcept {
  if (!diagnostics.log_file.empty()) LogLines(diagnostics, line.data(), line.size());
}

void DiagnosticValueLine(const Diagnostics& diagnostics, const char* label,
                         const std::string& value) noexcept {
  if (diagnostics.console) os::WriteStandardLine(false, value.data(), value.size());
  if (diagnostics.log_file.empty()) return;
  try {
    LogLine(diagnostics, std::string(label) + "=" + value);
  } catch (...) {
    // No memory for the labelled line: the log misses it, the read goes on.
  }
}

void LogDiagnosticText(const Diagnostics& diagnostics, const char* text) noexcept {
  size_t size = std::strlen(text);
  if (diagnostics.log_file.empty() || size == 0) return;
  // The last line feed ends the last line; it opens no empty one.
  if (text[size - 1] == '\n') --size;
  LogLines(diagnostics, text, size);
}

}  // namespace kx
