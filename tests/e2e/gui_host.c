/* A Windows host without a console, as most kiosk applications are: a GUI
 * program (Windows subsystem) that loads kxcard.dll by the path on its
 * command line, reads a card and writes the return value into result.txt
 * beside the library. Whatever the library prints has no console to go to;
 * its [Log] file is where the lines are found. */
#include <stdio.h>
#include <string.h>

#include "api/kxcard.h"

__declspec(dllimport) void* __stdcall LoadLibraryA(const char* path);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(void* module);

typedef int(__stdcall* ReadCardFn)(char*);

int __stdcall WinMain(void* instance, void* previous, char* command_line, int show) {
  (void)instance;
  (void)previous;
  (void)show;
  static char text[KX_RESULT_BUFFER_SIZE];
  char result_path[1024];
  const char* slash = strrchr(command_line, '\\');
  const size_t folder = slash != NULL ? (size_t)(slash - command_line) + 1 : 0;
  if (folder + sizeof "result.txt" > sizeof result_path) return 2;
  memcpy(result_path, command_line, folder);
  strcpy(result_path + folder, "result.txt");

  void* library = LoadLibraryA(command_line);
  if (library == NULL) return 2;
  ReadCardFn read_card = (ReadCardFn)GetProcAddress(library, "KX_ReadCard");
  const int code = read_card != NULL ? read_card(text) : 2;
  FreeLibrary(library);

  FILE* result = fopen(result_path, "w");
  if (result == NULL) return 2;
  fprintf(result, "%d\n", code);
  fclose(result);
  return code == 0 ? 0 : 1;
}
