/*
 * A host that links kxcard.dll at load time through kxcard.lib and the
 * shipped kxcard.h, built once with mingw and once for the MSVC ABI (clang
 * with lld-link, freestanding: it imports kernel32 and kxcard only). Prints
 * the header's version, TestConnect's code and the result text; exits with
 * KX_ReadCard's code (0 on success), 100 when the version macros disagree.
 */
#include "kxcard.h"

typedef void* Handle;
__declspec(dllimport) Handle __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

#define KX_STR2(x) #x
#define KX_STR(x) KX_STR2(x)

static char result[KX_RESULT_BUFFER_SIZE];

static void Print(const char* text) {
  unsigned long length = 0, written = 0;
  while (text[length] != '\0') length++;
  WriteFile(GetStdHandle((unsigned long)-11), text, length, &written, 0);
}

static int SameText(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) a++, b++;
  return *a == *b;
}

static int Run(void) {
  static const char from_numbers[] =
      KX_STR(KX_VERSION_MAJOR) "." KX_STR(KX_VERSION_MINOR) "." KX_STR(KX_VERSION_PATCH);
  static char code_text[] = "TestConnect: +0000\n";
  int code = TestConnect();
  int i;
  Print("kxcard.h " KX_VERSION_STRING "\n");
  if (!SameText(from_numbers, KX_VERSION_STRING)) return 100;
  code_text[13] = code < 0 ? '-' : '+';
  if (code < 0) code = -code;
  for (i = 17; i >= 14; i--, code /= 10) code_text[i] = (char)('0' + code % 10);
  Print(code_text);
  code = KX_ReadCard(result);
  Print(result);
  return code;
}

#if defined(_MSC_VER)
void __cdecl Start(void) { ExitProcess((unsigned int)Run()); }
#else
int main(void) { return Run(); }
#endif
