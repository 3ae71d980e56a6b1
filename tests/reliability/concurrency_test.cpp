// Host threads whose calls overlap, as a kiosk's UI thread reads cards while
// a status thread polls TestConnect: eight threads read through one loaded
// library while a ninth calls TestConnect. The calls take their turns: every
// read gives the text that a read alone gives, TestConnect always finds the
// reader, and every driver loaded is unloaded again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/kxcard.h"
#include "platform/platform.h"
#include "tests/support/harness.h"
#include "tests/support/services.h"
#include "tests/support/threads.h"

namespace {

using kxtest::Case;

using ReadCardFn = int(KX_WINAPI*)(char*);
using TestConnectFn = int (*)();

constexpr int kReaders = 8;

#ifndef KX_CONCURRENT_READS
#define KX_CONCURRENT_READS 40
#endif

// The most drivers loaded at one time: 1 when the calls took their turns.
int MostLoadedAtOnce(const std::vector<std::string>& log) {
  int loaded = 0, most = 0;
  for (const std::string& line : log) {
    if (line.rfind("load ", 0) == 0) most = std::max(most, ++loaded);
    if (line.rfind("unload ", 0) == 0) --loaded;
  }
  return most;
}

// Counts a line prefix in the driver log.
size_t CountLines(const std::vector<std::string>& log, const std::string& prefix) {
  return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& l) {
    return l.rfind(prefix, 0) == 0;
  }));
}

struct Library {
  explicit Library(const Case& c) {
    const std::string path = (c.dir() / KX_LIBRARY_FILE).make_preferred().string();
    handle = kx::os::LoadLibraryAt(path.c_str());
    if (handle == nullptr) return;
    read = reinterpret_cast<ReadCardFn>(kx::os::FindSymbol(handle, "KX_ReadCard"));
    test_connect = reinterpret_cast<TestConnectFn>(kx::os::FindSymbol(handle, "TestConnect"));
  }
  ~Library() {
    if (handle != nullptr) kx::os::FreeLibraryHandle(handle);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  int Read(std::string* text) const {
    std::vector<char> out(KX_RESULT_BUFFER_SIZE, '\x5A');
    const int code = read(out.data());
    text->assign(out.data(), std::find(out.begin(), out.end(), '\0') - out.begin());
    return code;
  }

  kx::os::LibraryHandle handle = nullptr;
  ReadCardFn read = nullptr;
  TestConnectFn test_connect = nullptr;
};

struct Overlap {
  const char* name;
  std::string config;
  std::string reader;  // simreader.ini's sections after [reader]
  const char* second_step;  // its log line when the read takes two steps, or null
};

void RunOverlap(const Overlap& o) {
  Case c(o.name);
  c.Drivers({1, 2, 3, 4, 5}).Config(o.config).Reader("3", o.reader);
  Library library(c);
  ASSERT_NE(library.read, nullptr);
  ASSERT_NE(library.test_connect, nullptr);

  ::testing::internal::CaptureStdout();
  std::string expected;
  const int expected_code = library.Read(&expected);

  kxtest::Mutex failures_lock;
  std::vector<std::string> failures;
  auto fail = [&](const std::string& what) {
    std::lock_guard<kxtest::Mutex> hold(failures_lock);
    if (failures.size() < 5) failures.push_back(what);
  };

  std::atomic<int> readers_left{kReaders};
  std::vector<std::unique_ptr<kxtest::Thread>> threads;
  for (int t = 0; t < kReaders; ++t) {
    threads.push_back(std::make_unique<kxtest::Thread>([&, t] {
      std::string text;
      for (int i = 0; i < KX_CONCURRENT_READS; ++i) {
        const int code = library.Read(&text);
        if (code != expected_code || text != expected)
          fail("reader " + std::to_string(t) + " call " + std::to_string(i) + ": " +
               std::to_string(code) + " " + text);
      }
      --readers_left;
    }));
    ASSERT_TRUE(threads.back()->started());
  }
  // TestConnect polls while the readers read, and a few times more.
  int polls = 0;
  threads.push_back(std::make_unique<kxtest::Thread>([&] {
    const int most = kReaders * KX_CONCURRENT_READS;
    for (; polls < most && readers_left > 0; ++polls) {
      const int code = library.test_connect();
      if (code != 0) fail("TestConnect " + std::to_string(polls) + ": " + std::to_string(code));
    }
  }));
  for (auto& thread : threads) thread->Join();
  ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(expected_code, 0) << expected;
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_GT(polls, 0);
  const auto log = c.Log();
  EXPECT_TRUE(c.DriversBalanced());
  EXPECT_EQ(MostLoadedAtOnce(log), 1);
  // Every read and every poll reached the answering driver once; types 1
  // and 2 answered "no reader" to each.
  const size_t calls = 1 + kReaders * KX_CONCURRENT_READS;
  if (o.second_step != nullptr) {
    EXPECT_EQ(CountLines(log, o.second_step), calls);
  }
  EXPECT_EQ(CountLines(log, "iReadCardBas 3 "), calls + static_cast<size_t>(polls));
  EXPECT_EQ(CountLines(log, "iReadCardBas 1 "), calls + static_cast<size_t>(polls));
}

TEST(OverlappingCallsTakeTurns, PlainReadsWhileTestConnectPolls) {
  RunOverlap({"overlap_plain", kxtest::PlainConfig("0"),
              "[ReadCardBas]\ncode=0\nrecord=q|id|cn|cid|name|atr|ver|start|end|psam|term\n",
              nullptr});
}

TEST(OverlappingCallsTakeTurns, EncryptionMachineReadsWhileTestConnectPolls) {
  const int port = kxtest::HsmsimPort();
  ASSERT_GT(port, 0) << "hsmsim is not running";
  std::string config = kxtest::HsmConfig(port, 5);
  config.replace(config.find("search=3"), 8, "search=0");
  RunOverlap({"overlap_hsm", config, kxtest::TwoStepReader(), "iReadCardBas_HSM_Step2 "});
}

}  // namespace
