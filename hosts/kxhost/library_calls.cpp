#include "hosts/kxhost/library_calls.h"

#include <vector>

#include "api/kxcard.h"
#include "platform/platform.h"

namespace kx::host {
namespace {

using ReadCardFn = int(KX_WINAPI*)(char*);
using TestConnectFn = int (*)(void);

#if defined(_WIN32)
const char kLibraryName[] = "kxcard.dll";
#else
const char kLibraryName[] = "libkxcard.so";
#endif

std::string g_folder;
ReadCardFn g_read = nullptr;
TestConnectFn g_test = nullptr;

}  // namespace

bool OpenLibrary(std::string* failure) {
  const std::string self = os::ModulePathOf(reinterpret_cast<const void*>(&OpenLibrary));
  const size_t cut = self.find_last_of(os::kPathSeparator);
  g_folder = cut == std::string::npos ? std::string() : self.substr(0, cut + 1);
  const std::string path = g_folder + kLibraryName;
  os::LibraryHandle library = os::LoadLibraryAt(path.c_str());
  if (library == nullptr) {
    *failure = "cannot load " + path;
    return false;
  }
  g_read = reinterpret_cast<ReadCardFn>(os::FindSymbol(library, "KX_ReadCard"));
  g_test = reinterpret_cast<TestConnectFn>(os::FindSymbol(library, "TestConnect"));
  if (g_read == nullptr || g_test == nullptr) {
    *failure = path + " lacks KX_ReadCard or TestConnect";
    os::FreeLibraryHandle(library);
    g_read = nullptr;
    g_test = nullptr;
    return false;
  }
  // Kept loaded for the life of the process, as a host that reads often does.
  return true;
}

const std::string& DeploymentFolder() { return g_folder; }

ReadAnswer ReadCard() {
  // The library writes the whole text; the buffer is the size the header
  // asks for, and the text is taken up to its NUL within that size.
  std::vector<char> buffer(KX_RESULT_BUFFER_SIZE, '\0');
  ReadAnswer answer;
  answer.rc = g_read(buffer.data());
  size_t length = 0;
  while (length < buffer.size() && buffer[length] != '\0') ++length;
  answer.text.assign(buffer.data(), length);
  return answer;
}

int TestConnect() {
  return g_test();
}

}  // namespace kx::host
