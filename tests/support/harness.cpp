/*
 * Builds a throwaway folder per test case, loads the library copied into it, calls one of its
 * exports and gathers what came back. Before the first test, a global environment empties the
 * cases root and removes the correction list. A case then copies the library, drivers and ini
 * files into its folder, and the run step loads, calls, unloads and finally reads the drivers'
 * log, so the files have to be in place before a call. The host class shares such a folder but
 * keeps the library loaded across calls.
 */
#include "tests/support/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "api/kxcard.h"
#include "drivers/driver_names.h"
#include "platform/platform.h"
#include "text/ansi_wide.h"

namespace kxtest {
namespace {

using ReadCardFn = int(KX_WINAPI*)(char*);
using TestConnectFn = int (*)();


// Programs that share the binary folder and may run at the same time have a
// cases folder of their own: "<program>-cases", or the environment variable
// KX_CASES_FOLDER for one run.
fs::path CasesRoot() {
  const char* folder = std::getenv("KX_CASES_FOLDER");
  // An empty value counts as unset. The value is joined to the binary folder, so a relative name
  // lands inside it, while an absolute path replaces it under the path join rules.
  if (folder != nullptr && *folder != '\0') return BinDir() / folder;
  const fs::path program(kx::os::ModulePathOf(reinterpret_cast<const void*>(&CasesRoot)));
  return BinDir() / (program.stem().string() + "-cases");
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

#ifndef _WIN32
// Hermetic correction list: never the developer's own.
fs::path XdgHome() { return CasesRoot() / "xdg-config"; }
#endif

// Removes what earlier runs left, and starts without a correction list.
class Environment : public ::testing::Environment {
 public:
  // The XDG folder lies under the cases root, so it has to be named after the wipe and before any
  // case loads the library that may look there.
  void SetUp() override {
    std::error_code ignored;
    fs::remove_all(CasesRoot(), ignored);
    fs::create_directories(CasesRoot());
#ifndef _WIN32
    setenv("XDG_CONFIG_HOME", XdgHome().string().c_str(), 1);
#else
    // Every case unloads the library, and with it Windows Sockets; Wine's
    // sockets do not work again after ws2_32.dll was unloaded and reloaded in
    // a process. A host keeps it loaded like this one does.
    kx::os::LoadLibraryAt("ws2_32.dll");
#endif
    SetCorrectionList("");
  }
};

// Registered during static initialization, ahead of the test run. GoogleTest takes ownership of
// the object, so nothing here deletes it.
const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

// The name is the folder, so a second case of the same name wipes the first one's files and log.
// Failure to remove is ignored here, but a library left behind then makes copy_file throw, as it
// does not overwrite.
Case::Case(const std::string& name) : dir_(CasesRoot() / name) {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
  fs::create_directories(dir_);
  fs::copy_file(BinDir() / KX_LIBRARY_FILE, dir_ / KX_LIBRARY_FILE);
}

Case& Case::Drivers(std::initializer_list<int> types, DriverSet set) {
  const char* folder = KX_SIMDRIVERS_REL;
  switch (set) {
    case DriverSet::Complete: break;
    case DriverSet::WithoutBasicRead: folder = KX_SIMDRIVERS_INCOMPLETE_REL; break;
    case DriverSet::WithoutSecondStep: folder = KX_SIMDRIVERS_NO_SECOND_STEP_REL; break;
    case DriverSet::NeedsLibrary: folder = KX_SIMDRIVERS_NEEDS_LIBRARY_REL; break;
    case DriverSet::OtherWordSize: folder = KX_SIMDRIVERS_OTHER_WORD_SIZE_REL; break;
  }
  const fs::path from = BinDir() / folder;
  for (int type : types) {
    // Types count from 1 while the name table counts from 0: type 3 takes entry 2. Passing 0 would
    // index before the table.
    const std::string file = std::string(kx::kDriverBaseNames[type - 1]) + kx::os::kLibrarySuffix;
    // Overwriting lets a second call on the same case swap a driver for the one of another set.
    fs::copy_file(from / file, dir_ / file, fs::copy_options::overwrite_existing);
  }
  return *this;
}

Case& Case::Config(const std::string& ini) {
  WriteBytes(dir_ / "hsmconfig.ini", ini);
  return *this;
}

Case& Case::Reader(const std::string& types, const std::string& more) {
  WriteBytes(dir_ / "simreader.ini",
             "[reader]\nlog=driver.log\ntypes=" + types + "\n" + more);
  return *this;
}

// The callback gets the loaded library and returns whether its export was found. Capture covers
// only the call, not loading or unloading, and the log is checked after the unload so that drivers
// released at that point count as well.
template <typename Call>
CallResult Case::Run(Call call) {
  CallResult result;
  const std::string path = (dir_ / KX_LIBRARY_FILE).make_preferred().string();
  kx::os::LibraryHandle library = kx::os::LoadLibraryAt(path.c_str());
  if (library == nullptr) return result;
  ::testing::internal::CaptureStdout();
  result.loaded = call(library, &result);
  result.output = ::testing::internal::GetCapturedStdout();
  kx::os::FreeLibraryHandle(library);
  // Whatever the outcome, every driver loaded during the call is gone again.
  EXPECT_TRUE(DriversBalanced()) << "driver log of " << dir_.string();
  return result;
}

CallResult Case::ReadCard(bool with_buffer) {
  return Run([with_buffer](kx::os::LibraryHandle library, CallResult* result) {
    auto read = reinterpret_cast<ReadCardFn>(kx::os::FindSymbol(library, "KX_ReadCard"));
    if (read == nullptr) return false;
    // Not cleared: the library must not rely on the host's buffer contents.
    std::vector<char> out(KX_RESULT_BUFFER_SIZE, '\x5A');
    result->code = read(with_buffer ? out.data() : nullptr);
    // A buffer without a NUL gives the whole buffer as text, so a call that wrote nothing, as with
    // a null buffer, yields KX_RESULT_BUFFER_SIZE times 'Z' (0x5A) rather than an empty text.
    const auto nul = std::find(out.begin(), out.end(), '\0');
    result->text.assign(out.begin(), nul);
    return true;
  });
}

CallResult Case::TestConnect() {
  return Run([](kx::os::LibraryHandle library, CallResult* result) {
    auto test = reinterpret_cast<TestConnectFn>(kx::os::FindSymbol(library, "TestConnect"));
    if (test == nullptr) return false;
    result->code = test();
    return true;
  });
}

Host::Host(const Case& c) : buffer_(KX_RESULT_BUFFER_SIZE) {
  const std::string path = (c.dir() / KX_LIBRARY_FILE).make_preferred().string();
  library_ = kx::os::LoadLibraryAt(path.c_str());
  // Stays null when loading or the lookup fails; check loaded() before ReadCard, which calls
  // through this pointer untested.
  if (library_ != nullptr) read_ = kx::os::FindSymbol(library_, "KX_ReadCard");
}

Host::~Host() {
  if (library_ != nullptr) kx::os::FreeLibraryHandle(library_);
}

int Host::ReadCard(std::string* text) {
  // Refilled before each call so that text left by the previous one cannot pass for a new result.
  std::fill(buffer_.begin(), buffer_.end(), '\x5A');
  const int code = reinterpret_cast<ReadCardFn>(read_)(buffer_.data());
  text->assign(buffer_.data(), std::find(buffer_.begin(), buffer_.end(), '\0') - buffer_.begin());
  return code;
}

// A log that was never written gives an empty list, not an error.
std::vector<std::string> Case::Log() const {
  std::vector<std::string> lines;
  std::ifstream in(dir_ / "driver.log", std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool Case::DriversBalanced() const {
  // Net loads per driver name. A driver loaded twice and unloaded once ends at 1, an unload
  // without a load at -1, and both fail; an empty log passes.
  std::map<std::string, int> loaded;
  for (const std::string& line : Log()) {
    // The prefix must stand at position 0, so "unload x" does not also count as a load; 5 and 7
    // are the prefix lengths.
    if (line.rfind("load ", 0) == 0) ++loaded[line.substr(5)];
    if (line.rfind("unload ", 0) == 0) --loaded[line.substr(7)];
  }
  for (const auto& entry : loaded)
    if (entry.second != 0) return false;
  return true;
}

void SetCorrectionListOfType(const std::string& list, const char* reg_type) {
#ifdef _WIN32
  const std::string key = "HKCU\\Software\\Talvenor\\Jsoncpp";
  if (reg_type == nullptr) {
    // The key may not exist: nothing to check.
    std::system(("reg delete " + key + " /f >NUL 2>&1").c_str());
    return;
  }
  const std::string command = "reg add " + key + " /v uncommon_character /t " + reg_type +
                              " /d \"" + list + "\" /f >NUL";
  // A fatal assertion returns from this function only; the calling test runs on unless it checks
  // for the failure.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
#else
  (void)reg_type;
  // The old file goes first, so an empty list ends with no file at all. The registry type plays no
  // part here.
  const fs::path file = XdgHome() / "Talvenor" / "Jsoncpp" / "uncommon_character";
  std::error_code ignored;
  fs::remove(file, ignored);
  if (list.empty()) return;
  // The file holds UTF-8 text.
  WriteBytes(file, kx::GbkToUtf8(list));
#endif
}

void SetCorrectionList(const std::string& list) {
  SetCorrectionListOfType(list, list.empty() ? nullptr : "REG_SZ");
}

std::string PlainConfig(const std::string& search) {
  return "[Server]\r\nHSM=0\r\nHostName=127.0.0.1\r\nPort=9006\r\n[device]\r\nsearch=" + search +
         "\r\n";
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Unsigned, so that bytes from 0x80 up give a digit index of 0 to 15: 0xD5 becomes 13 and 5,
  // "d5".
  for (unsigned char c : bytes) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

}  // namespace kxtest
