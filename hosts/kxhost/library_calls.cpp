#include "hosts/kxhost/library_calls.h"

#include <vector>

#include "api/kxcard.h"
#include "hosts/library_beside.h"
#include "platform/platform.h"

namespace kx::host {
namespace {

std::string g_folder;
ReadCardFn g_read = nullptr;
TestConnectFn g_test = nullptr;

}  // namespace

bool OpenLibrary(std::string* failure) {
  g_folder = FolderOf(reinterpret_cast<const void*>(&OpenLibrary));
  const std::string path = LibraryIn(g_folder);
  std::string reason;
  os::LibraryHandle library = os::LoadLibraryAt(path.c_str(), &reason);
  if (library == nullptr) {
    *failure = "cannot load " + path + ": " + reason;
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
