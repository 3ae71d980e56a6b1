// The bridge's operating-system side on Windows: the reading process in a
// job object, two named pipes to it whose ends on this side do overlapped
// I/O (so that every wait has the call's deadline), the deployment folder
// from this DLL's own path, the profile function and the exports' lock.
// Wide-character functions throughout: the deployment folder's path may
// hold any character, whatever the system's ANSI code page. Nothing newer
// than the first 64-bit Windows is imported; the list of inherited handles
// (Vista and later) is used where the system has it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "bridge/bridge_call.h"
#include "bridge/bridge_os.h"

namespace kx::bridge::os {

struct Process {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  HANDLE to_child = nullptr;    // its standard input
  HANDLE from_child = nullptr;  // its standard output
  HANDLE event = nullptr;       // for the overlapped I/O, manual reset
};

CRITICAL_SECTION g_lock;  // initialized at load

namespace {
// Makes every pipe name of this process unique, with the process id.
LONG g_pipe_serial = 0;

void CloseIfOpen(HANDLE* handle) {
  if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
  *handle = nullptr;
}

// The full path of this DLL (malloc'd), null when it cannot be found.
wchar_t* OwnPath() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&OwnPath), &self)) {
    return nullptr;
  }
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    wchar_t* path = static_cast<wchar_t*>(std::malloc(size * sizeof(wchar_t)));
    if (path == nullptr) return nullptr;
    const DWORD n = GetModuleFileNameW(self, path, size);
    if (n > 0 && n < size) return path;
    std::free(path);
    if (n == 0) return nullptr;
  }
  return nullptr;
}

// The deployment folder with a final backslash and `name` after it
// (malloc'd): the parent of this DLL's folder (x64\). Null when unknown.
wchar_t* DeploymentFile(const wchar_t* name) {
  wchar_t* path = OwnPath();
  if (path == nullptr) return nullptr;
  for (int cut = 0; cut < 2; ++cut) {
    wchar_t* last = std::wcsrchr(path, L'\\');
    if (last == nullptr) {
      std::free(path);
      return nullptr;
    }
    *last = L'\0';
  }
  const size_t size = std::wcslen(path) + 1 + std::wcslen(name) + 1;
  wchar_t* file = static_cast<wchar_t*>(std::malloc(size * sizeof(wchar_t)));
  if (file != nullptr) std::swprintf(file, size, L"%ls\\%ls", path, name);
  std::free(path);
  return file;
}

// A pipe whose server end (this side, overlapped) moves bytes one way and
// whose client end (the child's, inheritable, synchronous) the other.
bool MakePipe(bool child_reads, HANDLE* server, HANDLE* client) {
  wchar_t name[96];
  std::swprintf(name, sizeof name / sizeof name[0], L"\\\\.\\pipe\\kxcard-bridge-%lu-%ld-%llu",
                GetCurrentProcessId(), InterlockedIncrement(&g_pipe_serial),
                NowMs());
  // The first and only instance, local clients only: no other process can
  // have made this name or take the other end before the child's is opened.
  *server = CreateNamedPipeW(
      name, (child_reads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) |
                FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536,
      65536, 0, nullptr);
  if (*server == INVALID_HANDLE_VALUE) {
    *server = nullptr;
    return false;
  }
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  *client = CreateFileW(name, child_reads ? GENERIC_READ : GENERIC_WRITE, 0, &inherit,
                        OPEN_EXISTING, 0, nullptr);
  if (*client == INVALID_HANDLE_VALUE) {
    *client = nullptr;
    CloseIfOpen(server);
    return false;
  }
  return true;
}

// Where the child's standard error (the library's diagnostic lines) goes:
// the host's own when that is a file, else the NUL device. Not a pipe or a
// console: one that nobody drains would block the reading process once it
// is full, and every call after that would run into the deadline.
HANDLE ChildErrorHandle() {
  HANDLE own = GetStdHandle(STD_ERROR_HANDLE);
  HANDLE copy = nullptr;
  if (own != nullptr && own != INVALID_HANDLE_VALUE) {
    if (GetFileType(own) == FILE_TYPE_DISK &&
        DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS)) {
      return copy;
    }
  }
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  copy = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     OPEN_EXISTING, 0, nullptr);
  return copy == INVALID_HANDLE_VALUE ? nullptr : copy;
}

// The functions of a list of process attributes, where the system has them.
struct ProcThreadAttributes {
  BOOL(WINAPI* initialize)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD, PSIZE_T) = nullptr;
  BOOL(WINAPI* update)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID, SIZE_T, PVOID,
                       PSIZE_T) = nullptr;
  void(WINAPI* remove)(LPPROC_THREAD_ATTRIBUTE_LIST) = nullptr;
};

ProcThreadAttributes FindProcThreadAttributes() {
  ProcThreadAttributes found;
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return found;
  FARPROC initialize = GetProcAddress(kernel, "InitializeProcThreadAttributeList");
  FARPROC update = GetProcAddress(kernel, "UpdateProcThreadAttribute");
  FARPROC remove = GetProcAddress(kernel, "DeleteProcThreadAttributeList");
  if (initialize == nullptr || update == nullptr || remove == nullptr) return found;
  found.initialize = reinterpret_cast<decltype(found.initialize)>(reinterpret_cast<void*>(initialize));
  found.update = reinterpret_cast<decltype(found.update)>(reinterpret_cast<void*>(update));
  found.remove = reinterpret_cast<decltype(found.remove)>(reinterpret_cast<void*>(remove));
  return found;
}

// CreateProcessW with exactly the three handles inherited where the system
// allows it to be said (another thread of the host starting a program at
// the same time then cannot take the child's pipe ends along).
bool CreateChild(wchar_t* command_line, const wchar_t* program, const wchar_t* folder,
                 HANDLE in, HANDLE out, HANDLE err, PROCESS_INFORMATION* info) {
  STARTUPINFOEXW start;
  ZeroMemory(&start, sizeof start);
  start.StartupInfo.cb = sizeof start;
  start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  start.StartupInfo.hStdInput = in;
  start.StartupInfo.hStdOutput = out;
  start.StartupInfo.hStdError = err;
  HANDLE inherited[3] = {in, out, err};
  const ProcThreadAttributes attributes = FindProcThreadAttributes();
  SIZE_T list_size = 0;
  if (attributes.initialize != nullptr) attributes.initialize(nullptr, 1, 0, &list_size);
  LPPROC_THREAD_ATTRIBUTE_LIST list =
      list_size > 0 ? static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(std::malloc(list_size)) : nullptr;
  bool listed = false;
  if (list != nullptr && attributes.initialize(list, 1, 0, &list_size)) {
    listed = attributes.update(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                               sizeof inherited, nullptr, nullptr) != FALSE;
    if (listed) {
      start.lpAttributeList = list;
      start.StartupInfo.cb = sizeof start;
    } else {
      attributes.remove(list);
    }
  }
  if (!listed) start.StartupInfo.cb = sizeof start.StartupInfo;
  // Suspended until it is in the job; no console window of its own.
  const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                      (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const BOOL created = CreateProcessW(program, command_line, nullptr, nullptr, TRUE, flags,
                                      nullptr, folder, &start.StartupInfo, info);
  if (listed) attributes.remove(list);
  std::free(list);
  return created != FALSE;
}

// A job that ends its processes when its last handle closes (this DLL's,
// at unload or when the host ends in any way) and lets no crash dialog keep
// the reading process alive.
HANDLE MakeJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
  ZeroMemory(&limits, sizeof limits);
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

// Waits for one overlapped transfer until the deadline, or until the
// process ends without the transfer completing. kDone with *moved bytes.
Io Finish(Process* p, HANDLE pipe, OVERLAPPED* ov, BOOL started, DWORD* moved,
          unsigned long long deadline_ms) {
  if (!started) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return Io::kBroken;
  }
  const unsigned long long now = NowMs();
  const DWORD wait_ms =
      now >= deadline_ms ? 0 : static_cast<DWORD>(deadline_ms - now > 0x7FFFFFFF ? 0x7FFFFFFF
                                                                               : deadline_ms - now);
  HANDLE waits[2] = {p->event, p->process};
  const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, wait_ms);
  if (GetOverlappedResult(pipe, ov, moved, FALSE)) return *moved > 0 ? Io::kDone : Io::kBroken;
  const DWORD error = GetLastError();
  if (error != ERROR_IO_INCOMPLETE) return Io::kBroken;
  // Still pending: the transfer is cancelled and its end awaited, so that
  // the OVERLAPPED is free again when this returns.
  CancelIo(pipe);  // the transfers of this thread: the only ones
  if (GetOverlappedResult(pipe, ov, moved, TRUE) && *moved > 0) return Io::kDone;
  return woke == WAIT_OBJECT_0 + 1 ? Io::kBroken : Io::kTimedOut;
}

template <typename Transfer>
Io MoveAll(Process* p, HANDLE pipe, unsigned char* data, size_t size,
           unsigned long long deadline_ms, Transfer transfer) {
  while (size > 0) {
    OVERLAPPED ov;
    ZeroMemory(&ov, sizeof ov);
    ov.hEvent = p->event;
    ResetEvent(p->event);
    const DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
    DWORD moved = 0;
    const BOOL started = transfer(pipe, data, chunk, &ov);
    const Io io = Finish(p, pipe, &ov, started, &moved, deadline_ms);
    if (io != Io::kDone) return io;
    data += moved;
    size -= moved;
  }
  return Io::kDone;
}

}  // namespace

Process* StartReadingProcess() {
  wchar_t* program = DeploymentFile(L"kxhost.exe");
  if (program == nullptr) return nullptr;
  wchar_t* folder = DeploymentFile(L"");
  Process* p = static_cast<Process*>(std::calloc(1, sizeof(Process)));
  const size_t line_size = std::wcslen(program) + 16;
  wchar_t* command_line = static_cast<wchar_t*>(std::malloc(line_size * sizeof(wchar_t)));
  HANDLE child_in = nullptr, child_out = nullptr, child_err = nullptr;
  bool ok = p != nullptr && folder != nullptr && command_line != nullptr;
  if (ok) {
    std::swprintf(command_line, line_size, L"\"%ls\" --pipe", program);
    p->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    p->job = MakeJob();
    ok = p->event != nullptr && p->job != nullptr && MakePipe(true, &p->to_child, &child_in) &&
         MakePipe(false, &p->from_child, &child_out) &&
         (child_err = ChildErrorHandle()) != nullptr;
  }
  PROCESS_INFORMATION info;
  ZeroMemory(&info, sizeof info);
  if (ok) {
    ok = CreateChild(command_line, program, folder, child_in, child_out, child_err, &info);
  }
  // The child holds its own copies now; this side keeps none of its ends,
  // so that its end of the pipes breaks as soon as it exits.
  CloseIfOpen(&child_in);
  CloseIfOpen(&child_out);
  CloseIfOpen(&child_err);
  if (ok) {
    p->process = info.hProcess;
    // A process that cannot be put into the job does not run: it could
    // outlive the host.
    ok = AssignProcessToJobObject(p->job, info.hProcess) && ResumeThread(info.hThread) != (DWORD)-1;
    if (!ok) TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hThread);
  }
  std::free(program);
  std::free(folder);
  std::free(command_line);
  if (!ok) {
    EndProcess(p);
    return nullptr;
  }
  return p;
}

bool IsRunning(Process* p) { return WaitForSingleObject(p->process, 0) == WAIT_TIMEOUT; }

Io WriteAll(Process* p, const unsigned char* data, size_t size, unsigned long long deadline_ms) {
  return MoveAll(p, p->to_child, const_cast<unsigned char*>(data), size, deadline_ms,
                 [](HANDLE pipe, unsigned char* bytes, DWORD n, OVERLAPPED* ov) {
                   return WriteFile(pipe, bytes, n, nullptr, ov);
                 });
}

Io ReadExact(Process* p, unsigned char* data, size_t size, unsigned long long deadline_ms) {
  return MoveAll(p, p->from_child, data, size, deadline_ms,
                 [](HANDLE pipe, unsigned char* bytes, DWORD n, OVERLAPPED* ov) {
                   return ReadFile(pipe, bytes, n, nullptr, ov);
                 });
}

void EndProcess(Process* p) {
  if (p == nullptr) return;
  // Its input closes (it ends by itself once it sees that), then the job
  // ends it for certain.
  CloseIfOpen(&p->to_child);
  CloseIfOpen(&p->from_child);
  if (p->process != nullptr) TerminateProcess(p->process, 1);
  CloseIfOpen(&p->job);
  CloseIfOpen(&p->process);
  CloseIfOpen(&p->event);
  std::free(p);
}

unsigned long long NowMs() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  if (frequency.QuadPart < 1000) return GetTickCount();
  return static_cast<unsigned long long>(count.QuadPart / (frequency.QuadPart / 1000));
}

void ReadDeploymentSetting(const char* section, const char* key, char* value, size_t size) {
  value[0] = '\0';
  wchar_t* ini = DeploymentFile(L"hsmconfig.ini");
  if (ini == nullptr) return;
  wchar_t wide_section[32], wide_key[32], wide_value[64];
  std::swprintf(wide_section, 32, L"%hs", section);
  std::swprintf(wide_key, 32, L"%hs", key);
  GetPrivateProfileStringW(wide_section, wide_key, L"", wide_value, 64, ini);
  std::free(ini);
  size_t i = 0;
  // ASCII only: any other character ends the value, which then is invalid.
  for (; i + 1 < size && wide_value[i] != L'\0'; ++i) {
    value[i] = wide_value[i] < 0x80 ? static_cast<char>(wide_value[i]) : '?';
  }
  value[i] = '\0';
}

void LockCalls() { EnterCriticalSection(&g_lock); }
void UnlockCalls() { LeaveCriticalSection(&g_lock); }

}  // namespace kx::bridge::os

// At an unload by FreeLibrary the reading process ends with the bridge and
// every handle goes back. At process exit nothing is done here: other
// threads may be gone mid-call, and the system closes the job's handle,
// which ends the reading process.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    InitializeCriticalSection(&kx::bridge::os::g_lock);
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    kx::bridge::EndReadingProcess();
    DeleteCriticalSection(&kx::bridge::os::g_lock);
  }
  return TRUE;
}
