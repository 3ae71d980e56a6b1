// Win32: code-page conversion through kernel32.
#include <windows.h>

#include "platform/platform.h"

namespace kx::os {
namespace {
// 936 is the Windows code page for GBK. Ansi leaves the switch and gets CP_ACP, the system's own
// code page, so its results depend on the machine's settings.
UINT CodePage(Charset charset) {
  switch (charset) {
    case Charset::Gbk: return 936;
    case Charset::Utf8: return CP_UTF8;
    case Charset::Ansi: break;
  }
  return CP_ACP;
}
}  // namespace

int MultiByteToWide(Charset charset, const char* text, int length,
                    wchar_t* wide, int wide_size) {
  // Flags of 0 let invalid input bytes be replaced instead of failing the conversion.
  return MultiByteToWideChar(CodePage(charset), 0, text, length, wide, wide_size);
}

int WideToMultiByte(Charset charset, const wchar_t* wide, int length,
                    char* text, int size) {
  return WideCharToMultiByte(CodePage(charset), 0, wide, length, text, size,
                             nullptr, nullptr);
}

}  // namespace kx::os
