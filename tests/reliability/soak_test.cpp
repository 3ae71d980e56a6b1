// Many KX_ReadCard calls in one process with the library loaded once, as a
// host keeps it, and a host that loads the library for each read: every call
// gives the same text, and resident memory, open descriptors and threads stay
// where they were after the first hundred calls; every driver loaded is
// unloaded again.
//
// The process's figures come from Linux's /proc. The Windows build runs under
// Wine, where a Windows program is a Linux process; but a file it opens is
// opened by the Wine server, so its /proc/self would be the server's. There
// the program asks wine_probe.py, which started it, to read its figures from
// the outside (KX_SOAK_PROBE_DIR names the folder of the requests), and the
// Windows figures that Linux does not see (TLS indexes, handles, heap) are
// measured inside.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#ifdef _WIN32
#include "tests/support/process_figures.h"
#endif
#include "tests/support/harness.h"
#include "tests/support/services.h"

namespace {

namespace fs = std::filesystem;

using kxtest::Case;
using kxtest::Host;

struct Usage {
  long rss_kib = -1;
  long threads = -1;
  long descriptors = -1;
  std::string name;  // the process name the kernel knows
#ifdef _WIN32
  kx::os::ProcessFigures windows;
#endif
};

#ifdef _WIN32
// One request file, then its answer "<rss KiB> <threads> <descriptors> <name>".
Usage Measure() {
  Usage u;
  const char* dir = std::getenv("KX_SOAK_PROBE_DIR");
  if (dir == nullptr) {
    ADD_FAILURE() << "no KX_SOAK_PROBE_DIR: run the program through wine_probe.py";
    return u;
  }
  static int sequence = 0;
  const std::string n = std::to_string(++sequence);
  std::ofstream(std::string(dir) + "/request." + n) << n << "\n";
  for (int wait = 0; wait < 1000; ++wait) {
    std::ifstream answer(std::string(dir) + "/answer." + n);
    if (answer >> u.rss_kib >> u.threads >> u.descriptors >> u.name) {
      u.windows = kx::os::MeasureProcess();
      return u;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "no answer from wine_probe.py in " << dir;
  return Usage();
}
#else
Usage Measure() {
  Usage u;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) u.rss_kib = std::atol(line.c_str() + 6);
    if (line.rfind("Threads:", 0) == 0) u.threads = std::atol(line.c_str() + 8);
    if (line.rfind("Name:", 0) == 0) {
      u.name = line.substr(5);
      u.name.erase(0, u.name.find_first_not_of(" \t"));
    }
  }
  std::error_code error;
  long n = 0;
  for (fs::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
       it.increment(error))
    ++n;
  if (!error) u.descriptors = n;
  return u;
}
#endif

std::ostream& operator<<(std::ostream& out, const Usage& u) {
  out << "rss " << u.rss_kib << " KiB, " << u.descriptors << " descriptors, " << u.threads
      << " threads";
#ifdef _WIN32
  out << "; " << kx::os::Describe(u.windows);
#endif
  return out;
}

size_t CountLines(const std::vector<std::string>& log, const std::string& prefix) {
  return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& l) {
    return l.rfind(prefix, 0) == 0;
  }));
}

// The figures are this process's own: the kernel's name for it is this
// program's.
TEST(Soak, FiguresAreThisProcesssOwn) {
  const Usage u = Measure();
  EXPECT_GT(u.rss_kib, 0);
  EXPECT_GT(u.threads, 0);
  EXPECT_GT(u.descriptors, 2);
  // The kernel keeps 15 characters of the name.
  EXPECT_EQ(std::string("kx_soak_tests").rfind(u.name.substr(0, 13), 0), 0u) << u.name;
}

struct SoakRun {
  int calls;
  Usage after_first_hundred, after_last;
  double seconds_per_call;
  int failures = 0;
  std::string first_failure;
};

enum class Loading { Once, ForEachRead };

// `calls` reads, all of which must give `code` and the text of the first.
SoakRun Soak(Case& c, int calls, int code, Loading loading = Loading::Once) {
  SoakRun run;
  run.calls = calls;
  std::unique_ptr<Host> host(new Host(c));
  EXPECT_TRUE(host->loaded());
  if (!host->loaded()) return run;
  std::string first, text;
  // The configuration lines the library prints at each call.
  ::testing::internal::CaptureStdout();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    if (loading == Loading::ForEachRead && i > 0) {
      host.reset();
      host.reset(new Host(c));
    }
    const int r = host->ReadCard(&text);
    if (i == 0) first = text;
    if ((r != code || text != first) && run.failures++ == 0)
      run.first_failure = "call " + std::to_string(i) + ": " + std::to_string(r) + " " + text;
    if (i + 1 == 100) run.after_first_hundred = Measure();
  }
  run.seconds_per_call = kxtest::SecondsSince(start) / calls;
  run.after_last = Measure();
  ::testing::internal::GetCapturedStdout();
  std::cout << c.dir().filename().string() << ": " << calls << " calls, "
            << run.seconds_per_call * 1000 << " ms a call\n  after 100:  "
            << run.after_first_hundred << "\n  after last: " << run.after_last << "\n";
  EXPECT_EQ(run.failures, 0) << run.first_failure;
  return run;
}

void ExpectSteady(const SoakRun& run) {
  const Usage& a = run.after_first_hundred;
  const Usage& b = run.after_last;
  ASSERT_GT(a.rss_kib, 0);
  ASSERT_GT(a.descriptors, 0);
  if (KX_SOAK_RSS_LIMIT_KIB > 0) {
    EXPECT_LT(b.rss_kib - a.rss_kib, KX_SOAK_RSS_LIMIT_KIB);
  }
  // A leak shows as more descriptors at the end. Under Wine the count, read
  // from outside, also holds the emulator's own, one of which can be open
  // at the first sample and closed at the last on a loaded machine.
  EXPECT_LE(b.descriptors, a.descriptors);
  EXPECT_EQ(b.threads, a.threads);
#ifdef _WIN32
  EXPECT_EQ(b.windows.tls_index, a.windows.tls_index);
  EXPECT_EQ(b.windows.next_handle, a.windows.next_handle);
  EXPECT_EQ(b.windows.threads, a.windows.threads);
  if (KX_SOAK_RSS_LIMIT_KIB > 0) {
    EXPECT_LT(b.windows.heap_bytes - a.windows.heap_bytes, KX_SOAK_RSS_LIMIT_KIB * 1024LL);
    EXPECT_LT(b.windows.private_bytes - a.windows.private_bytes, KX_SOAK_RSS_LIMIT_KIB * 1024LL);
  }
#endif
}

// Plain mode, probing: type 1 answers "no reader" and is unloaded, type 2
// reads.
TEST(Soak, PlainReadsThroughOneLoadedLibrary) {
  Case c("soak_plain");
  c.Drivers({1, 2, 3, 4, 5})
      .Config(kxtest::PlainConfig("0"))
      .Reader("2", "[ReadCardBas]\ncode=0\nrecord=q|id|cn|cid|name|atr|ver|start|end|psam|term\n");
  const SoakRun run = Soak(c, KX_SOAK_PLAIN_CALLS, 0);
  ExpectSteady(run);
  const auto log = c.Log();
  EXPECT_EQ(CountLines(log, "iReadCardBas 2 "), static_cast<size_t>(KX_SOAK_PLAIN_CALLS));
  EXPECT_EQ(CountLines(log, "iReadCardBas 1 "), static_cast<size_t>(KX_SOAK_PLAIN_CALLS));
  EXPECT_TRUE(c.DriversBalanced());
}

TEST(Soak, EncryptionMachineReadsAgainstTheSimulatedService) {
  const int port = kxtest::HsmsimPort();
  ASSERT_GT(port, 0) << "hsmsim is not running";
  Case c("soak_hsm");
  c.Drivers({3}).Config(kxtest::HsmConfig(port, 5)).Reader("3", kxtest::TwoStepReader());
  const SoakRun run = Soak(c, KX_SOAK_HSM_CALLS, 0);
  ExpectSteady(run);
  const auto log = c.Log();
  EXPECT_EQ(CountLines(log, "iReadCardBas_HSM_Step2 "), static_cast<size_t>(KX_SOAK_HSM_CALLS));
  EXPECT_TRUE(c.DriversBalanced());
}

// A host that loads the library for each read and unloads it after, as
// Delphi and PowerBuilder hosts do; each read probes, so the library loads
// and unloads drivers 1 and 2 (no reader) and 3 (reads) every time.
// KX_SOAK_LOAD_CYCLES in the environment sets another count (scripts/soak.sh).
//
// Under Wine the process heap grows by some hundred bytes whenever
// advapi32.dll and ws2_32.dll are unloaded and loaded again with a DLL that
// imports them (a plain C DLL shows the same): the host holds them, as the
// harness holds ws2_32.dll, and the figures are the library's.
TEST(Soak, HostLoadsTheLibraryForEachRead) {
  int cycles = KX_SOAK_LOAD_CYCLES;
  if (const char* count = std::getenv("KX_SOAK_LOAD_CYCLES")) cycles = std::atoi(count);
  ASSERT_GT(cycles, 100);
#ifdef _WIN32
  const kx::os::LibraryHandle advapi = kx::os::LoadLibraryAt("advapi32.dll");
  const kx::os::LibraryHandle ws2 = kx::os::LoadLibraryAt("ws2_32.dll");
#endif
  Case c("soak_load_per_read");
  c.Drivers({1, 2, 3, 4, 5}).Config(kxtest::PlainConfig("0")).Reader("3");
  std::cout << "loading the library " << cycles << " times" << std::endl;
  const SoakRun run = Soak(c, cycles, 0, Loading::ForEachRead);
  ExpectSteady(run);
  EXPECT_TRUE(c.DriversBalanced());
#ifdef _WIN32
  kx::os::FreeLibraryHandle(ws2);
  kx::os::FreeLibraryHandle(advapi);
#endif
}

}  // namespace
