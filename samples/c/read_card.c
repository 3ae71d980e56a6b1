/*
 * read_card: a minimal C host of the kxcard library.
 *
 * Loads the library, calls TestConnect, then KX_ReadCard with a buffer of
 * KX_RESULT_BUFFER_SIZE bytes, decodes the result text from GBK and prints
 * it with its main members. Exit status 0 when the card was read.
 *
 *   read_card [LIBRARY]
 *
 * LIBRARY defaults to kxcard.dll (found beside the program by the Windows
 * search order), x64\kxcard.dll for a 64-bit Windows build (the 64-bit
 * bridge in the deployment's x64 folder), or ./libkxcard.so. The library
 * reads hsmconfig.ini and loads the reader drivers from its own folder.
 * Built with KXCARD_LINKED defined and linked with the library (-lkxcard, as
 * pkg-config or find_package(kxcard) give it on Linux), the sample calls the
 * exports directly and takes no LIBRARY.
 *
 * This host is single-threaded. A host with several threads or timers may
 * call from any of them: calls of KX_ReadCard and TestConnect that overlap
 * take their turns inside the library.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kxcard.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <iconv.h>
#endif

typedef int(KX_WINAPI* ReadCardFn)(char* out);
typedef int (*TestConnectFn)(void);
/* A function of the library, before the cast to its real type. */
typedef void (*ExportFn)(void);

#if defined(KXCARD_LINKED)
#define DEFAULT_LIBRARY "(linked)"
static void CloseLibrary(void* library) { (void)library; }
#elif defined(_WIN32)
#if defined(_WIN64)
/* A 64-bit program loads the 64-bit bridge from the deployment's x64 folder;
   it forwards each call to the 32-bit library beside it. */
#define DEFAULT_LIBRARY "x64\\kxcard.dll"
#else
#define DEFAULT_LIBRARY "kxcard.dll"
#endif
static void* OpenLibrary(const char* path) { return (void*)LoadLibraryA(path); }
static ExportFn FindExport(void* library, const char* name) {
  return (ExportFn)GetProcAddress((HMODULE)library, name);
}
static void CloseLibrary(void* library) { FreeLibrary((HMODULE)library); }
#else
#define DEFAULT_LIBRARY "./libkxcard.so"
static void* OpenLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static ExportFn FindExport(void* library, const char* name) {
  /* dlsym answers with an object pointer; POSIX guarantees the conversion. */
  void* symbol = dlsym(library, name);
  ExportFn function;
  memcpy(&function, &symbol, sizeof function);
  return function;
}
static void CloseLibrary(void* library) { dlclose(library); }
#endif

/* GBK text to a newly allocated UTF-8 text; NULL when it cannot be converted. */
static char* GbkToUtf8(const char* gbk) {
#if defined(_WIN32)
  int wide_size = MultiByteToWideChar(936, 0, gbk, -1, NULL, 0);
  wchar_t* wide;
  char* utf8 = NULL;
  int size;
  if (wide_size <= 0) return NULL;
  wide = (wchar_t*)malloc(sizeof(wchar_t) * (size_t)wide_size);
  if (wide == NULL) return NULL;
  MultiByteToWideChar(936, 0, gbk, -1, wide, wide_size);
  size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, NULL, 0, NULL, NULL);
  if (size > 0 && (utf8 = (char*)malloc((size_t)size)) != NULL)
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, size, NULL, NULL);
  free(wide);
  return utf8;
#else
  iconv_t cd = iconv_open("UTF-8", "GBK");
  size_t in_left = strlen(gbk), out_size = in_left * 2 + 1, out_left = out_size - 1;
  char* in = (char*)gbk;
  char* utf8;
  char* out;
  if (cd == (iconv_t)-1) return NULL;
  utf8 = (char*)malloc(out_size);
  out = utf8;
  if (utf8 != NULL && iconv(cd, &in, &in_left, &out, &out_left) == (size_t)-1) {
    free(utf8);
    utf8 = NULL;
  }
  if (utf8 != NULL) *out = '\0';
  iconv_close(cd);
  return utf8;
#endif
}

/*
 * A small scanner for the one flat JSON object of the result text, enough for
 * this sample (no JSON library): copies the value of the member `name` into
 * value (strings unescaped; \u escapes other than 00XX are kept as written;
 * true, false and numbers as written). Returns 1 when the member was found.
 */
static const char* SkipString(const char* p) { /* p after the opening quote */
  while (*p != '\0' && *p != '"') p += (*p == '\\' && p[1] != '\0') ? 2 : 1;
  return *p == '"' ? p + 1 : p;
}

static int FindMember(const char* json, const char* name, char* value, size_t size) {
  const char* p = strchr(json, '{');
  size_t n = 0;
  if (p == NULL || size == 0) return 0;
  ++p;
  while (*p != '\0' && *p != '}') {
    const char* key;
    size_t key_length;
    while (*p == ' ' || *p == ',' || *p == '\n' || *p == '\r' || *p == '\t') ++p;
    if (*p != '"') return 0;
    key = ++p;
    p = SkipString(p);
    key_length = (size_t)(p - 1 - key);
    while (*p == ' ' || *p == ':') ++p;
    if (key_length == strlen(name) && strncmp(key, name, key_length) == 0) {
      if (*p == '"') {
        for (++p; *p != '\0' && *p != '"'; ++p) {
          char c = *p;
          if (c == '\\' && p[1] != '\0') {
            c = *++p;
            if (c == 'n') c = '\n';
            else if (c == 't') c = '\t';
            else if (c == 'r') c = '\r';
            else if (c == 'b') c = '\b';
            else if (c == 'f') c = '\f';
            else if (c == 'u' && strncmp(p + 1, "00", 2) == 0 && p[3] != '\0' && p[4] != '\0') {
              char hex[3] = {p[3], p[4], '\0'};
              c = (char)strtol(hex, NULL, 16);
              p += 4;
            }
          }
          if (n + 1 < size) value[n++] = c;
        }
      } else {
        while (*p != '\0' && *p != ',' && *p != '}' && *p != '\n' && n + 1 < size) value[n++] = *p++;
      }
      value[n] = '\0';
      return 1;
    }
    if (*p == '"') {
      p = SkipString(p + 1);
    } else {
      while (*p != '\0' && *p != ',' && *p != '}') ++p;
    }
  }
  return 0;
}

static void PrintMember(const char* json, const char* name) {
  char value[1024];
  if (FindMember(json, name, value, sizeof value)) printf("%s: %s\n", name, value);
}

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : DEFAULT_LIBRARY;
  void* library;
  ReadCardFn read_card;
  TestConnectFn test_connect;
  char* out;
  char* text;
  char success[16] = "";
  int code;

#if defined(KXCARD_LINKED)
  /* The loader loaded the library with the program. */
  (void)path;
  library = NULL;
  read_card = KX_ReadCard;
  test_connect = TestConnect;
#else
  library = OpenLibrary(path);
  if (library == NULL) {
    fprintf(stderr, "read_card: cannot load %s\n", path);
    return 2;
  }
  read_card = (ReadCardFn)FindExport(library, "KX_ReadCard");
  test_connect = (TestConnectFn)FindExport(library, "TestConnect");
  if (read_card == NULL || test_connect == NULL) {
    fprintf(stderr, "read_card: %s lacks KX_ReadCard or TestConnect\n", path);
    CloseLibrary(library);
    return 2;
  }
#endif

  code = test_connect();
  printf("TestConnect: %d\n", code);
  fflush(stdout);

  /* The library writes the whole text without a length limit. */
  out = (char*)calloc(KX_RESULT_BUFFER_SIZE, 1);
  if (out == NULL) {
    CloseLibrary(library);
    return 2;
  }
  code = read_card(out);
  /* The library prints its own progress lines on standard output during the call. */
  fflush(stdout);
  printf("KX_ReadCard: %d\n", code);

  text = GbkToUtf8(out);
  if (text == NULL) {
    fprintf(stderr, "read_card: the result text is not GBK\n");
    free(out);
    CloseLibrary(library);
    return 2;
  }
#if defined(_WIN32)
  /* The text is printed as UTF-8; the console's code page is put back below. */
  const UINT console_cp = GetConsoleOutputCP();
  SetConsoleOutputCP(CP_UTF8);
#endif
  printf("Result: %s%s", text, text[0] != '\0' && text[strlen(text) - 1] == '\n' ? "" : "\n");
  FindMember(text, "Success", success, sizeof success);
  PrintMember(text, "Success");
  PrintMember(text, "Message");
  /* errcode is in the text on failure only; it equals the return value. */
  printf("errcode: %d\n", code);
  PrintMember(text, "Name");
  PrintMember(text, "IDNum");
  PrintMember(text, "CardNum");
  fflush(stdout);

  free(text);
  free(out);
  CloseLibrary(library);
#if defined(_WIN32)
  SetConsoleOutputCP(console_cp);
#endif
  return code == 0 && strcmp(success, "true") == 0 ? 0 : 1;
}
