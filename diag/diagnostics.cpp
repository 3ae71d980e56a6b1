#include "diag/diagnostics.h"

#include <algorithm>
#include <cstdio>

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
void LogLines(const Diagnostics& diagnostics, const std::string& text) noexcept try {
  const std::string stamp = os::LocalTimestamp() + " [" + std::to_string(os::ProcessId()) +
                            "] #" + std::to_string(diagnostics.call_number) + " ";
  std::string lines;
  for (size_t start = 0;;) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines += stamp;
    lines.append(text, start, end - start);
    lines += kLogLineEnd;
    if (end >= text.size()) break;
    start = end + 1;
  }
  const char* path = diagnostics.log_file.c_str();
  // At the size limit the file becomes <name>.1 and a new one is begun.
  const long long size = os::FileSize(path);
  if (size > 0 && size + static_cast<long long>(lines.size()) > diagnostics.log_max_bytes)
    os::RenameReplacing(path, (diagnostics.log_file + ".1").c_str());
  os::AppendToFile(path, lines.data(), lines.size());
} catch (...) {
  // No memory for the stamped lines: the log misses them, the read goes on.
}

}  // namespace

void DiagnosticLine(const Diagnostics& diagnostics, DiagnosticStream stream,
                    const std::string& line) {
  if (diagnostics.console) {
    std::FILE* to = stream == DiagnosticStream::Output ? stdout : stderr;
    std::fwrite(line.data(), 1, line.size(), to);
    std::fputc('\n', to);
    std::fflush(to);
  }
  if (!diagnostics.log_file.empty()) LogLines(diagnostics, line);
}

void DiagnosticText(const Diagnostics& diagnostics, DiagnosticStream stream,
                    const std::string& text) {
  if (diagnostics.console) {
    std::FILE* to = stream == DiagnosticStream::Output ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
  }
  if (!diagnostics.log_file.empty() && !text.empty()) {
    // The last line feed ends the last line; it opens no empty one.
    const bool ended = text.back() == '\n';
    LogLines(diagnostics, ended ? text.substr(0, text.size() - 1) : text);
  }
}

}  // namespace kx
