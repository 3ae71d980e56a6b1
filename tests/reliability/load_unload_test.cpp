// Windows hosts that load kxcard.dll for every call and unload it after
// (LoadLibrary, GetProcAddress, call, FreeLibrary), and the library loading a
// driver at every call: the DLLs give back at unload everything they took.
// A TLS index, a handle or heap memory left behind by one load would show as
// a figure that is higher after cycle 200 than after cycle 20; the first
// cycles may settle what the host and the system keep once (Wine's own
// caches, the C runtime's buffers).
//
// Under Wine the process heap grows by some hundred bytes whenever
// ws2_32.dll and advapi32.dll are unloaded and loaded again with a DLL that
// imports them; a plain C DLL shows the same, so this host holds them loaded
// and the figures are those of the project's DLLs.
//
// SharedLibgcc runs in a process of its own: a host built with MinGW that has
// libgcc_s_dw2-1.dll loaded. The library's and the drivers' own exceptions
// must still be caught where they are thrown.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "api/kxcard.h"
#include "drivers/driver_names.h"
#include "platform/platform.h"
#include "tests/support/process_figures.h"
#include "tests/support/harness.h"

namespace {

using kx::os::ProcessFigures;
using kxtest::Case;

constexpr int kSettleCycles = 20;
constexpr int kCycles = 200;

class HeldSystemLibraries {
 public:
  HeldSystemLibraries()
      : ws2_(kx::os::LoadLibraryAt("ws2_32.dll")), advapi_(kx::os::LoadLibraryAt("advapi32.dll")) {}
  ~HeldSystemLibraries() {
    if (ws2_ != nullptr) kx::os::FreeLibraryHandle(ws2_);
    if (advapi_ != nullptr) kx::os::FreeLibraryHandle(advapi_);
  }

 private:
  kx::os::LibraryHandle ws2_, advapi_;
};

// Runs cycle(i) kCycles times and compares the figures after the settling
// cycles with those after the last.
void ExpectNothingLeftBehind(const std::function<void(int)>& cycle) {
  HeldSystemLibraries held;
  ProcessFigures settled;
  for (int i = 0; i < kCycles; ++i) {
    cycle(i);
    if (::testing::Test::HasFatalFailure()) return;
    if (i + 1 == kSettleCycles) settled = kx::os::MeasureProcess();
  }
  const ProcessFigures last = kx::os::MeasureProcess();
  std::cout << "after " << kSettleCycles << ": " << kx::os::Describe(settled) << "\nafter "
            << kCycles << ": " << kx::os::Describe(last) << "\n";
  ASSERT_GE(settled.tls_index, 0);
  ASSERT_GT(settled.next_handle, 0);
  EXPECT_EQ(last.tls_index, settled.tls_index);
  EXPECT_EQ(last.next_handle, settled.next_handle);
  EXPECT_EQ(last.handles, settled.handles);
  EXPECT_EQ(last.threads, settled.threads);
  EXPECT_EQ(last.heap_bytes, settled.heap_bytes);
  EXPECT_EQ(last.private_bytes, settled.private_bytes);
}

// Probing: types 1 and 2 have no reader, 3 reads; so each read loads and
// unloads three drivers.
Case& ProbingCase(Case& c) {
  c.Drivers({1, 2, 3, 4, 5}).Config(kxtest::PlainConfig("0")).Reader("3");
  return c;
}

TEST(LoadUnload, LibraryLoadedForEachRead) {
  Case c("load_each_read");
  ProbingCase(c);
  std::string first;
  ExpectNothingLeftBehind([&](int i) {
    const kxtest::CallResult r = c.ReadCard();
    ASSERT_TRUE(r.loaded);
    ASSERT_EQ(r.code, 0) << "cycle " << i << ": " << r.text;
    if (i == 0) first = r.text;
    ASSERT_EQ(r.text, first) << "cycle " << i;
  });
}

TEST(LoadUnload, LibraryLoadedForEachTestConnect) {
  Case c("load_each_test_connect");
  ProbingCase(c);
  ExpectNothingLeftBehind([&](int i) {
    const kxtest::CallResult r = c.TestConnect();
    ASSERT_TRUE(r.loaded);
    ASSERT_EQ(r.code, 0) << "cycle " << i;
  });
}

// A simulated driver loaded by the host itself, as the library does it.
TEST(LoadUnload, DriverLoadedForEachCall) {
  Case c("load_each_driver_call");
  c.Drivers({3}).Reader("3");
  const std::string path =
      (c.dir() / (std::string(kx::kDriverBaseNames[2]) + kx::os::kLibrarySuffix))
          .make_preferred()
          .string();
  using ReadFn = int(KX_WINAPI*)(int, char*);
  std::string first;
  ExpectNothingLeftBehind([&](int i) {
    kx::os::LibraryHandle h = kx::os::LoadLibraryAt(path.c_str());
    ASSERT_NE(h, nullptr);
    auto read = reinterpret_cast<ReadFn>(kx::os::FindSymbol(h, "iReadCardBas"));
    char out[1024] = {0};
    const int code = read != nullptr ? read(3, out) : -12345;
    kx::os::FreeLibraryHandle(h);
    ASSERT_EQ(code, 0) << "cycle " << i;
    if (i == 0) first = out;
    ASSERT_EQ(std::string(out), first) << "cycle " << i;
  });
  EXPECT_TRUE(c.DriversBalanced());
}

// The host has the shared libgcc of MinGW loaded before the library. The
// driver's call throws and catches inside the driver (simreader.ini throw=1):
// the read ends with the driver's code and text, and the process goes on to
// read again.
TEST(SharedLibgcc, ExceptionsInsideTheDllsAreCaughtThere) {
  const std::string libgcc = (kxtest::BinDir() / "libgcc_s_dw2-1.dll").make_preferred().string();
  kx::os::LibraryHandle shared = kx::os::LoadLibraryAt(libgcc.c_str());
  ASSERT_NE(shared, nullptr) << libgcc;

  Case throws("shared_libgcc_throw"), reads("shared_libgcc_read");
  throws.Drivers({3}).Config(kxtest::PlainConfig("3")).Reader("3", "[ReadCardBas]\nthrow=1\n");
  reads.Drivers({3}).Config(kxtest::PlainConfig("3")).Reader("3");
  for (int round = 0; round < 2; ++round) {
    const kxtest::CallResult thrown = throws.ReadCard();
    ASSERT_TRUE(thrown.loaded);
    EXPECT_EQ(thrown.code, -1);
    EXPECT_NE(thrown.text.find("simreader: internal error"), std::string::npos) << thrown.text;
    const kxtest::CallResult read = reads.ReadCard();
    EXPECT_EQ(read.code, 0) << read.text;
  }
  kx::os::FreeLibraryHandle(shared);
}

}  // namespace
