/*
 * What a read costs through the 64-bit bridge beside a direct call of the
 * 32-bit library: built as a 64-bit program (loads x64\kxcard.dll) and as a
 * 32-bit one (loads kxcard.dll), both run in the same deployment folder with
 * the simulated drivers. Reports the mean and the best of N reads after a
 * warm-up (the bridge's first call starts the reading process: reported on
 * its own), and the read's return value. A deployment without hsmconfig.ini
 * (-999: the library answers at once) shows the bridge's own cost alone.
 *
 *   bridge_cost DLL [N]
 *
 * Run by hand in a deployment folder, e.g. under Wine:
 *   KX_WINE64=1 cmake/wine-run.sh --env build/win32 wine \
 *       build/win32/bridge64/bridge_cost64.exe DEPLOYMENT/x64/kxcard.dll
 *   cmake/wine-run.sh --env build/win32 wine build/win32/bin/bridge_cost32.exe \
 *       DEPLOYMENT/kxcard.dll
 */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "api/kxcard.h"

typedef int(KX_WINAPI* ReadCardFn)(char* out);

static double Seconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
  return (double)(to.QuadPart - from.QuadPart) / (double)frequency.QuadPart;
}

int main(int argc, char** argv) {
  static char text[KX_RESULT_BUFFER_SIZE];
  const int n = argc > 2 ? atoi(argv[2]) : 200;
  LARGE_INTEGER frequency, start, end;
  double first, total = 0, best = 1e9;
  HMODULE library;
  ReadCardFn read;
  int i, rc;
  if (argc < 2 || n <= 0) {
    fprintf(stderr, "usage: bridge_cost DLL [N]\n");
    return 2;
  }
  QueryPerformanceFrequency(&frequency);
  library = LoadLibraryA(argv[1]);
  if (library == NULL) return 2;
  read = (ReadCardFn)(void (*)(void))GetProcAddress(library, "KX_ReadCard");
  if (read == NULL) return 2;
  QueryPerformanceCounter(&start);
  rc = read(text);
  QueryPerformanceCounter(&end);
  first = Seconds(start, end, frequency);
  for (i = 0; i < 5; ++i) read(text);
  for (i = 0; i < n; ++i) {
    double s;
    QueryPerformanceCounter(&start);
    read(text);
    QueryPerformanceCounter(&end);
    s = Seconds(start, end, frequency);
    total += s;
    if (s < best) best = s;
  }
  printf("%s: rc %d, first %.3f ms, mean %.3f ms, best %.3f ms (%d reads)\n", argv[1], rc,
         first * 1e3, total / n * 1e3, best * 1e3, n);
  FreeLibrary(library);
  return 0;
}
