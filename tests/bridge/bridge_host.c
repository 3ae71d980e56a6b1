/*
 * The host of the bridge's tests, built from the shipped header as a 64-bit
 * program (for x64\kxcard.dll) and as a 32-bit one (for the 32-bit library,
 * the oracle). It loads the DLL by path, as hosts do, runs the steps of its
 * command line in order and writes one line per call to OUT:
 *   R <rc> <result text as hex>    a KX_ReadCard
 *   T <rc>                         a TestConnect
 *   F <next handle> <TLS index> <threads> <private KiB>
 *                                  figures of the process's resources: a
 *                                  leak of handles, TLS indexes, threads or
 *                                  memory makes one of them grow
 *   C <cycles> <first differing>   load/read/unload cycles (0: all equal)
 *
 *   bridge_host DLL OUT STEP...
 * Steps: load, free, read, test, sleep:MS, figures,
 *        threads:N (N reads at once, N lines), cycles:N, idle (waits for ever).
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <tlhelp32.h>

#include "api/kxcard.h"

typedef int(KX_WINAPI* ReadCardFn)(char* out);
typedef int (*TestConnectFn)(void);

static const char* g_path;
static HMODULE g_library;
static ReadCardFn g_read;
static TestConnectFn g_test;
static FILE* g_out;

static void Die(const char* what) {
  fprintf(stderr, "bridge_host: %s (error %lu)\n", what, GetLastError());
  exit(2);
}

static void Load(void) {
  g_library = LoadLibraryA(g_path);
  if (g_library == NULL) Die("LoadLibraryA failed");
  g_read = (ReadCardFn)(void (*)(void))GetProcAddress(g_library, "KX_ReadCard");
  g_test = (TestConnectFn)(void (*)(void))GetProcAddress(g_library, "TestConnect");
  if (g_read == NULL || g_test == NULL) Die("an export is missing");
}

static void Free(void) {
  if (g_library != NULL && !FreeLibrary(g_library)) Die("FreeLibrary failed");
  g_library = NULL;
}

/* One read into a fresh buffer; the text's length in *length. */
static int Read(char* text, size_t* length) {
  int rc;
  memset(text, 0x7F, KX_RESULT_BUFFER_SIZE);
  rc = g_read(text);
  *length = strnlen(text, KX_RESULT_BUFFER_SIZE);
  if (*length == KX_RESULT_BUFFER_SIZE) Die("no NUL-terminated text");
  return rc;
}

static void WriteRead(int rc, const char* text, size_t length) {
  size_t i;
  fprintf(g_out, "R %d ", rc);
  for (i = 0; i < length; ++i) fprintf(g_out, "%02x", (unsigned char)text[i]);
  fputc('\n', g_out);
  fflush(g_out);
}

static DWORD WINAPI ThreadRead(void* slot) {
  char* text = (char*)slot;
  size_t length;
  int rc = Read(text + sizeof(int) + sizeof(size_t), &length);
  memcpy(text, &rc, sizeof rc);
  memcpy(text + sizeof rc, &length, sizeof length);
  return 0;
}

static void Threads(int n) {
  const size_t slot = KX_RESULT_BUFFER_SIZE + sizeof(int) + sizeof(size_t);
  char* slots = (char*)malloc(slot * (size_t)n);
  HANDLE* threads = (HANDLE*)malloc(sizeof(HANDLE) * (size_t)n);
  int i;
  if (slots == NULL || threads == NULL) Die("out of memory");
  for (i = 0; i < n; ++i) {
    threads[i] = CreateThread(NULL, 0, ThreadRead, slots + slot * (size_t)i, 0, NULL);
    if (threads[i] == NULL) Die("CreateThread failed");
  }
  for (i = 0; i < n; ++i) {
    int rc;
    size_t length;
    WaitForSingleObject(threads[i], INFINITE);
    CloseHandle(threads[i]);
    memcpy(&rc, slots + slot * (size_t)i, sizeof rc);
    memcpy(&length, slots + slot * (size_t)i + sizeof rc, sizeof length);
    WriteRead(rc, slots + slot * (size_t)i + sizeof rc + sizeof length, length);
  }
  free(threads);
  free(slots);
}

static void Figures(void) {
  HANDLE event = CreateEventW(NULL, TRUE, FALSE, NULL);
  DWORD tls = TlsAlloc();
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 thread;
  MEMORY_BASIC_INFORMATION m;
  const char* at;
  unsigned long long private_bytes = 0;
  long threads = 0;
  BOOL more;
  if (event == NULL || tls == TLS_OUT_OF_INDEXES || snap == INVALID_HANDLE_VALUE) Die("figures");
  thread.dwSize = sizeof thread;
  for (more = Thread32First(snap, &thread); more; more = Thread32Next(snap, &thread)) {
    if (thread.th32OwnerProcessID == GetCurrentProcessId()) ++threads;
  }
  CloseHandle(snap);
  for (at = NULL; VirtualQuery(at, &m, sizeof m) == sizeof m;
       at = (const char*)m.BaseAddress + m.RegionSize) {
    if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) private_bytes += m.RegionSize;
    if ((const char*)m.BaseAddress + m.RegionSize < at) break;
  }
  fprintf(g_out, "F %llu %lu %ld %llu\n", (unsigned long long)(ULONG_PTR)event, tls, threads,
          private_bytes / 1024);
  fflush(g_out);
  TlsFree(tls);
  CloseHandle(event);
}

static void Cycles(int n) {
  static char first[KX_RESULT_BUFFER_SIZE], text[KX_RESULT_BUFFER_SIZE];
  size_t first_length = 0, length;
  int first_rc = 0, differing = 0, i;
  for (i = 1; i <= n; ++i) {
    int rc;
    Load();
    rc = Read(text, &length);
    Free();
    if (i == 1) {
      memcpy(first, text, length);
      first_length = length;
      first_rc = rc;
    } else if (differing == 0 &&
               (rc != first_rc || length != first_length || memcmp(text, first, length) != 0)) {
      differing = i;
    }
  }
  fprintf(g_out, "C %d %d\n", n, differing);
  WriteRead(first_rc, first, first_length);
}

int main(int argc, char** argv) {
  static char text[KX_RESULT_BUFFER_SIZE];
  int i;
  if (argc < 3) {
    fprintf(stderr, "usage: bridge_host DLL OUT STEP...\n");
    return 2;
  }
  g_path = argv[1];
  g_out = fopen(argv[2], "wb");
  if (g_out == NULL) Die("cannot open OUT");
  for (i = 3; i < argc; ++i) {
    const char* step = argv[i];
    if (strcmp(step, "load") == 0) {
      Load();
    } else if (strcmp(step, "free") == 0) {
      Free();
    } else if (strcmp(step, "read") == 0) {
      size_t length;
      const int rc = Read(text, &length);
      WriteRead(rc, text, length);
    } else if (strcmp(step, "test") == 0) {
      fprintf(g_out, "T %d\n", g_test());
      fflush(g_out);
    } else if (strncmp(step, "sleep:", 6) == 0) {
      Sleep((DWORD)atoi(step + 6));
    } else if (strcmp(step, "figures") == 0) {
      Figures();
    } else if (strncmp(step, "threads:", 8) == 0) {
      Threads(atoi(step + 8));
    } else if (strncmp(step, "cycles:", 7) == 0) {
      Cycles(atoi(step + 7));
    } else if (strcmp(step, "idle") == 0) {
      fprintf(g_out, "I\n");
      fflush(g_out);
      for (;;) Sleep(1000);
    } else {
      Die("unknown step");
    }
  }
  fclose(g_out);
  return 0;
}
