// Win32: what the optional log file needs (appending whole lines, its size,
// the rename at the size limit, the time stamp and the process id).
#include <windows.h>

#include <cstdio>

#include "platform/platform.h"

namespace kx::os {

bool IsAbsolutePath(const char* path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (separator(path[0]) && separator(path[1])) return true;
  const char d = path[0];
  return ((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z')) && path[1] == ':' &&
         separator(path[2]);
}

long long FileSize(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool AppendToFile(const char* path, const char* data, size_t size) {
  // Append access alone: the system puts every write at the end of the
  // file, also when another process appends at the same time.
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE |
                            FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr);
  CloseHandle(file);
  return ok && written == size;
}

bool RenameReplacing(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

std::string LocalTimestamp() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth,
                t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  return text;
}

unsigned long ProcessId() { return GetCurrentProcessId(); }

std::string EnvironmentText(const char* name) {
  char value[MAX_PATH] = {0};
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  if (n == 0) return std::string();
  if (n < sizeof value) return std::string(value, n);
  // Longer than MAX_PATH: n is the size it needs, its NUL included.
  std::string longer(n, '\0');
  const DWORD m = GetEnvironmentVariableA(name, &longer[0], n);
  longer.resize(m < n ? m : 0);
  return longer;
}

}  // namespace kx::os
