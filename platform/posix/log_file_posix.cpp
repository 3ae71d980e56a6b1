// POSIX: what the optional log file needs (appending whole lines, its size,
// the rename at the size limit, the time stamp and the process id).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/platform.h"

namespace kx::os {

bool IsAbsolutePath(const char* path) { return path[0] == '/'; }

long long FileSize(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

bool AppendToFile(const char* path, const char* data, size_t size) {
  // O_APPEND puts every write at the end of the file, also when another
  // process appends at the same time. Nothing about the log blocks: a FIFO
  // without a reader does not open, and a full one refuses the line. A new
  // log is readable by the owner's group, not by everyone: it holds what the
  // calls printed.
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                      0640);
  if (fd < 0) return false;
  const ssize_t written = write(fd, data, size);
  close(fd);
  return written == static_cast<ssize_t>(size);
}

bool RenameReplacing(const char* from, const char* to) { return rename(from, to) == 0; }

std::string LocalTimestamp() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct tm t;
  const time_t seconds = now.tv_sec;
  localtime_r(&seconds, &t);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                static_cast<int>(now.tv_usec / 1000));
  return text;
}

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace kx::os
