// kxread: loads the kxcard library the way a host does and calls one of its
// exports, for trying a kiosk set-up from the command line.
//
//   kxread [--lib PATH] [--raw]       KX_ReadCard, result text as UTF-8
//                                     (--raw: the library's GBK bytes)
//   kxread [--lib PATH] --test-connect
//   kxread [--lib PATH] --diagnose    a report of the deployment (see
//                                     diagnose.h); calls neither export
//
// Without --lib the library beside kxread: kxcard.dll, or on Linux
// libkxcard.so and, when only that name is there, libkxcard.so.1.
// Exit status: 0 when the call returned 0 (--diagnose: the report was
// written), 1 when it returned another code, 2 for usage errors or when the
// library or an export cannot be found.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "api/kxcard.h"
#include "platform/platform.h"
#include "text/ansi_wide.h"
#include "hosts/kxread/diagnose.h"
#include "hosts/library_beside.h"

namespace {

using kx::host::ReadCardFn;
using kx::host::TestConnectFn;

struct Options {
  std::string library;
  bool raw = false;
  bool test_connect = false;
  bool diagnose = false;
};

int Usage(const char* message) {
  if (message != nullptr) std::fprintf(stderr, "kxread: %s\n", message);
  std::fprintf(stderr,
               "usage: kxread [--lib PATH] [--raw]\n"
               "       kxread [--lib PATH] --test-connect\n"
               "       kxread [--lib PATH] --diagnose\n");
  return 2;
}

// The library beside kxread itself.
std::string DefaultLibrary() {
  return kx::host::LibraryIn(kx::host::FolderOf(reinterpret_cast<const void*>(&DefaultLibrary)));
}

int ReadCard(kx::os::LibraryHandle library, const Options& options) {
  auto read_card = reinterpret_cast<ReadCardFn>(kx::os::FindSymbol(library, "KX_ReadCard"));
  if (read_card == nullptr) {
    std::fprintf(stderr, "kxread: %s has no export KX_ReadCard\n", options.library.c_str());
    return 2;
  }
  std::vector<char> out(KX_RESULT_BUFFER_SIZE, '\0');
  const int code = read_card(out.data());
  // The library prints its own lines on standard output during the call;
  // they come first.
  std::fflush(stdout);
  size_t length = 0;
  while (length < out.size() && out[length] != '\0') ++length;
  if (options.raw) {
    std::fwrite(out.data(), 1, length, stdout);
  } else {
    const std::string utf8 = kx::GbkToUtf8(std::string(out.data(), length));
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  }
  std::fflush(stdout);
  if (code != 0) {
    std::fprintf(stderr, "kxread: KX_ReadCard returned %d\n", code);
    return 1;
  }
  return 0;
}

int TestConnect(kx::os::LibraryHandle library, const Options& options) {
  auto test_connect =
      reinterpret_cast<TestConnectFn>(kx::os::FindSymbol(library, "TestConnect"));
  if (test_connect == nullptr) {
    std::fprintf(stderr, "kxread: %s has no export TestConnect\n", options.library.c_str());
    return 2;
  }
  const int code = test_connect();
  std::fflush(stdout);
  std::printf("%d\n", code);
  std::fflush(stdout);
  if (code != 0) {
    std::fprintf(stderr, "kxread: TestConnect returned %d\n", code);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // Bytes as they are: no CR added before each line feed, by kxread or by
  // the library, which shares the C runtime's standard output.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  Options options;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--lib") == 0) {
      if (i + 1 >= argc) return Usage("--lib needs a path");
      options.library = argv[++i];
    } else if (std::strcmp(arg, "--raw") == 0) {
      options.raw = true;
    } else if (std::strcmp(arg, "--test-connect") == 0) {
      options.test_connect = true;
    } else if (std::strcmp(arg, "--diagnose") == 0) {
      options.diagnose = true;
    } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      Usage(nullptr);
      return 0;
    } else {
      return Usage((std::string("unknown argument ") + arg).c_str());
    }
  }
  if (options.raw && (options.test_connect || options.diagnose))
    return Usage("--raw goes with a card read only");
  if (options.test_connect && options.diagnose)
    return Usage("--test-connect and --diagnose go one at a time");
  if (options.library.empty()) options.library = DefaultLibrary();

  std::string failure;
  kx::os::LibraryHandle library = kx::os::LoadLibraryAt(options.library.c_str(), &failure);
  if (options.diagnose) {
    kxread::Diagnose(options.library, library, failure);
    if (library != nullptr) kx::os::FreeLibraryHandle(library);
    return 0;
  }
  if (library == nullptr) {
    // The system's reason: a missing file, a 64-bit library, a library it
    // needs.
    std::fprintf(stderr, "kxread: cannot load %s: %s\n", options.library.c_str(),
                 failure.c_str());
    return 2;
  }
  const int status =
      options.test_connect ? TestConnect(library, options) : ReadCard(library, options);
  kx::os::FreeLibraryHandle(library);
  return status;
}
