// KX_ReadCard when allocations fail. The library is loaded once per scenario
// and called with the 1st, 2nd, 3rd, ... allocation of the call failing
// (alone, in a burst, or with all that follow), until a call makes all its
// allocations. Every call must return, leave the
// complete result text or the short fallback text in the host's buffer, let
// no exception out, free what it allocated, close what it opened and unload
// every reader driver it loaded.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api/kxcard.h"
#include "drivers/driver_names.h"
#include "platform/platform.h"
#include "tests/allocfail/alloc_hook.h"
#include "tests/support/services.h"

namespace {

namespace fs = std::filesystem;
using ReadCardFn = int(KX_WINAPI*)(char*);

const char kFallbackText[] = "{\"Message\":\"\",\"Success\":false,\"errcode\":-1}\n";

using kxtest::BinDir;
using kxtest::HsmConfig;
using kxtest::HsmsimPort;

void WriteFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t OpenDescriptors() {
  size_t n = 0;
  for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) ++n;
  return n;
}

// Where the code at an address is: its module's file name, and the address.
std::string Where(const void* address) {
  const std::string path = kx::os::ModulePathOf(address);
  std::ostringstream text;
  text << (path.empty() ? "?" : fs::path(path).filename().string()) << " " << address;
  return text.str();
}

// Standard output and error go to /dev/null while a call runs: the library
// prints its diagnostic lines and the exchange's fault descriptions there.
class QuietOutput {
 public:
  QuietOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = dup(1);
    saved_err_ = dup(2);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, 1);
    dup2(null, 2);
    close(null);
  }
  ~QuietOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out_, 1);
    dup2(saved_err_, 2);
    close(saved_out_);
    close(saved_err_);
  }

 private:
  int saved_out_;
  int saved_err_;
};

// Every allocation from the Nth on fails: memory has run out for good.
constexpr unsigned long kForGood = ~0ul;

// One read configuration, and how memory fails.
struct Scenario {
  const char* name;        // also the folder's
  bool hsm;                // encryption-machine mode against hsmsim
  unsigned long burst;     // allocations that fail from the Nth on
  std::vector<int> codes;  // failure codes that a call may end with
  std::vector<int> seen;   // of those, some call must end with one
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

std::string ConfigText(const Scenario& s) {
  if (!s.hsm) return "[Server]\nHSM=0\nHostName=127.0.0.1\nPort=9006\n[device]\nsearch=0\n";
  return HsmConfig(HsmsimPort());
}

// Plain: probing, the reader on type 3 (types 1 and 2 are loaded, asked
// and unloaded first). Encryption machine: type 3 asks for the two steps.
std::string ReaderText(const Scenario& s) {
  return s.hsm ? "types=3\n[ReadCardBas]\ncode=-2202\n" : "types=3\n";
}

// One folder with the library, the five simulated drivers, the two ini files
// and a correction list (so that the result text goes through it as well).
class Folder {
 public:
  explicit Folder(const Scenario& s) : dir_(BinDir() / "allocfail-cases" / s.name) {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    fs::create_directories(dir_);
    fs::copy_file(BinDir() / KX_LIBRARY_FILE, dir_ / KX_LIBRARY_FILE);
    for (const char* base_name : kx::kDriverBaseNames) {
      const std::string file = std::string(base_name) + kx::os::kLibrarySuffix;
      fs::copy_file(BinDir() / KX_SIMDRIVERS_REL / file, dir_ / file);
    }
    WriteFile(dir_ / "hsmconfig.ini", ConfigText(s));
    WriteFile(dir_ / "simreader.ini", "[reader]\nlog=driver.log\n" + ReaderText(s));
    setenv("XDG_CONFIG_HOME", (dir_ / "xdg").c_str(), 1);
    // "张三" has no uncommon character: the list changes nothing, but is read.
    WriteFile(dir_ / "xdg" / "Talvenor" / "Jsoncpp" / "uncommon_character", "\xE4\xB8\x80|\n");
  }

  fs::path library() const { return dir_ / KX_LIBRARY_FILE; }

  // "" when every load in the driver log has its unload; otherwise the log.
  // The log starts afresh for the next call.
  std::string UnbalancedDriverLog() {
    const std::string log = ReadFile(dir_ / "driver.log");
    std::map<std::string, int> loaded;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("load ", 0) == 0) ++loaded[line.substr(5)];
      if (line.rfind("unload ", 0) == 0) --loaded[line.substr(7)];
    }
    std::error_code ignored;
    fs::remove(dir_ / "driver.log", ignored);
    for (const auto& entry : loaded)
      if (entry.second != 0) return log;
    return std::string();
  }

 private:
  fs::path dir_;
};

// The executable code of the modules loaded now: the library's (by its
// path), and that of all others.
void RegisterModules(const fs::path& library) {
  const std::string library_path = fs::canonical(library).string();
  allocfail::CodeRange own{0, 0};
  std::vector<allocfail::CodeRange> resident;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    // start-end perms offset dev inode path
    std::istringstream fields(line);
    std::string range, perms, offset, dev, inode, file;
    fields >> range >> perms >> offset >> dev >> inode >> file;
    if (perms.size() < 3 || perms[2] != 'x' || file.empty() || file[0] != '/') continue;
    const size_t dash = range.find('-');
    const allocfail::CodeRange code{std::stoull(range.substr(0, dash), nullptr, 16),
                                    std::stoull(range.substr(dash + 1), nullptr, 16)};
    if (file == library_path) own = code;
    else resident.push_back(code);
  }
  ASSERT_NE(own.begin, 0u) << "no code of " << library_path;
  allocfail::SetModules(own, resident);
}

// What one call did.
struct Call {
  int code = 0;
  std::string text;
  bool terminated = false;  // a NUL within the buffer
  bool exception = false;   // an exception came out of the export
  bool injected = false;
  std::vector<allocfail::Live> live;
};

Call ReadOnce(kx::os::LibraryHandle library, ReadCardFn read, unsigned long fail_at,
              unsigned long burst) {
  Call call;
  std::vector<char> out(KX_RESULT_BUFFER_SIZE, '\x5A');
  {
    QuietOutput quiet;
    allocfail::Arm(fail_at, burst);
    try {
      call.code = read(out.data());
    } catch (...) {
      call.exception = true;
    }
    allocfail::Disarm();
  }
  call.injected = allocfail::FailureInjected();
  // glibc keeps the dynamic loader's last error for dlerror() until the next
  // call of the loader: a look-up that succeeds releases it.
  kx::os::FindSymbol(library, "KX_ReadCard");
  call.live = allocfail::LiveAllocations();
  const auto nul = std::find(out.begin(), out.end(), '\0');
  call.terminated = nul != out.end();
  call.text.assign(out.begin(), nul);
  return call;
}

// A failure text of the documented form: Success false, a Message, the
// returned code as errcode, one final line feed.
bool IsFailureText(const std::string& text, int code) {
  Json::Value document;
  Json::Reader reader;
  if (text.empty() || text.back() != '\n' || !reader.parse(text, document)) return false;
  return document.isObject() && document["Success"] == false && document["Message"].isString() &&
         document["errcode"].isInt() && document["errcode"].asInt() == code;
}

std::string Describe(const std::vector<allocfail::Live>& live) {
  std::string text;
  for (const allocfail::Live& block : live)
    text += "#" + std::to_string(block.number) + ", " + std::to_string(block.size) +
            " bytes, from " + Where(block.caller) + "\n";
  return text;
}

class AllocationFailure : public ::testing::TestWithParam<Scenario> {};

TEST_P(AllocationFailure, EveryCallEndsCleanly) {
  const Scenario& s = GetParam();
  if (s.hsm) {
    ASSERT_GT(HsmsimPort(), 0) << "hsmsim is not running";
  }
  Folder folder(s);
  const std::string path = folder.library().string();
  kx::os::LibraryHandle library = kx::os::LoadLibraryAt(path.c_str());
  ASSERT_NE(library, nullptr) << path;
  auto read = reinterpret_cast<ReadCardFn>(kx::os::FindSymbol(library, "KX_ReadCard"));
  ASSERT_NE(read, nullptr);
  RegisterModules(folder.library());

  // A first call without failures: what is made once per process (the
  // stdio buffers, the converters' modules, the dynamic loader's search
  // caches) is made here.
  const Call first = ReadOnce(library, read, 0, 1);
  ASSERT_EQ(first.code, 0) << first.text;
  ASSERT_GT(allocfail::Allocations(), 0u) << "the library's allocations do not reach the hook";
  const std::string expected = first.text;
  folder.UnbalancedDriverLog();
  RegisterModules(folder.library());  // now with the converters' modules
  const size_t descriptors = OpenDescriptors();

  std::map<std::string, int> outcomes;
  unsigned long n = 1;
  for (;; ++n) {
    const Call call = ReadOnce(library, read, n, s.burst);
    SCOPED_TRACE("allocation " + std::to_string(n) + " failed");
    ASSERT_FALSE(call.exception);
    ASSERT_TRUE(call.terminated);
    std::string outcome;
    if (call.code == 0 && call.text == expected) {
      outcome = "complete";
    } else if (call.code == -1 && call.text == kFallbackText) {
      outcome = "fallback";
    } else {
      outcome = "failure " + std::to_string(call.code);
      EXPECT_TRUE(IsFailureText(call.text, call.code)) << call.text;
      EXPECT_NE(std::find(s.codes.begin(), s.codes.end(), call.code), s.codes.end()) << call.text;
    }
    ++outcomes[outcome];
    // Nothing the call allocated is left, nothing it opened stays open.
    EXPECT_EQ(Describe(call.live), "") << outcome;
    EXPECT_EQ(folder.UnbalancedDriverLog(), "") << outcome;
    EXPECT_EQ(OpenDescriptors(), descriptors) << outcome;
    if (!call.injected) {
      // Past the call's last allocation: the read as without failures.
      EXPECT_EQ(outcome, "complete") << call.text;
      break;
    }
    if (HasFailure()) break;
  }
  kx::os::FreeLibraryHandle(library);

  std::string summary;
  int seen = 0;
  for (const auto& entry : outcomes) {
    summary += " " + std::to_string(entry.second) + " " + entry.first + ",";
    for (int code : s.seen)
      if (entry.first == "failure " + std::to_string(code)) seen += entry.second;
  }
  std::printf("%s: %lu calls:%s\n", s.name, n, summary.c_str());
  if (!s.seen.empty()) {
    EXPECT_GT(seen, 0) << "no call ended with one of the expected failures";
  }
}

// -996: HSM read as absent; -998: a driver did not load (the dynamic loader
// ran out) or search read as absent; 28 - 40000: HostName or Port read as
// absent (no host, or port 80 refused), or the address of the host could not
// be had. A value of hsmconfig.ini that cannot be read for want of memory is
// taken as absent, as GetPrivateProfileStringA does.
const std::vector<int> kPlainCodes = {-996, -998};
const std::vector<int> kHsmCodes = {-996, -998, -39972};
// When the exchange's runtime runs out, the attempt ends with the code of
// whatever it noticed first: no response element (200), no envelope (3), a
// broken connection (-1) or out of memory (20). A single failure is made good
// by the second attempt; a burst that spans both reaches the host as a
// service request failure.
const std::vector<int> kExchangeCodes = {200 - 40000, 3 - 40000, -1 - 40000, 20 - 40000};
std::vector<int> Both(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Reads, AllocationFailure,
    ::testing::Values(Scenario{"plain_once", false, 1, kPlainCodes, {}},
                      Scenario{"plain_for_good", false, kForGood, kPlainCodes, {}},
                      Scenario{"hsm_once", true, 1, kHsmCodes, {}},
                      Scenario{"hsm_burst", true, 8, Both(kHsmCodes, kExchangeCodes), kExchangeCodes},
                      Scenario{"hsm_for_good", true, kForGood, kHsmCodes, {}}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
