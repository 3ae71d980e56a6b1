// Drivers as the library meets them: where their files are taken from, a
// driver that calls back into the library, a driver that writes past its
// buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/platform.h"
#include "tests/support/dll_directory.h"
#include "tests/support/harness.h"
#include "tests/support/lines.h"
#include "tests/support/messages.h"

namespace {

using kxtest::FailureText;
using kxtest::kCardSection;

using kxtest::Case;
using kxtest::DriverSet;
using kxtest::Lines;
using kxtest::PlainConfig;
namespace fs = kxtest::fs;

std::string DriverFile(int type) {
  static const char* const kNames[] = {"SSCardDriver_MH_KX", "SSCardDriver_DC_KX"};
  return std::string(kNames[type - 1]) + kx::os::kLibrarySuffix;
}

// A folder that holds a copy of the type-1 driver with a reader of its own
// and a log of its own: a copy that must not win over the library's folder.
fs::path StrayDriverFolder(const Case& c) {
  const fs::path folder = c.dir() / "stray";
  fs::create_directories(folder);
  fs::copy_file(c.dir() / ".." / "stray-source" / DriverFile(1), folder / DriverFile(1),
                fs::copy_options::overwrite_existing);
  std::ofstream(folder / "simreader.ini", std::ios::binary)
      << "[reader]\nlog=driver.log\ntypes=1\n" << kCardSection;
  return folder;
}

// The drivers' log of a folder, in order.
Lines LogOf(const fs::path& folder) {
  std::ifstream in(folder / "driver.log", std::ios::binary);
  Lines lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A source of the stray copies that no case's search reaches.
void PrepareStraySource() {
  Case source("stray-source");
  source.Drivers({1});
}

std::string Quoted(const fs::path& p) { return "\"" + fs::path(p).make_preferred().string() + "\""; }

// kxread started from `program_folder` (with the copy of the driver there on
// Windows, and on the library path of the dynamic loader natively), reading
// with the library of `c`. Its exit status: 0 for a read that returned 0.
int ReadFromAnotherProgram(const Case& c, const fs::path& program_folder) {
  fs::copy_file(kxtest::BinDir() / KX_KXREAD_FILE, program_folder / KX_KXREAD_FILE,
                fs::copy_options::overwrite_existing);
  std::string command;
#ifndef _WIN32
  command = "LD_LIBRARY_PATH=" + Quoted(program_folder) + " ";
#endif
#ifdef KX_TEST_EMULATOR
  command += KX_TEST_EMULATOR;
#endif
  command += Quoted(program_folder / KX_KXREAD_FILE) + " --lib " +
             Quoted(c.dir() / KX_LIBRARY_FILE) + " > " + Quoted(c.dir() / "kxread.out") +
             " 2>&1";
#ifdef _WIN32
  // cmd /c takes the whole line within one pair of quotes.
  command = "\"" + command + "\"";
#endif
  const int status = std::system(command.c_str());
#ifdef _WIN32
  return status;
#else
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// The driver file beside the library is the one loaded; a copy in the host
// program's folder (Windows) or on the loader's library path (Linux) is
// taken only when there is none beside the library, and a file beside it
// that does not load is the failure.
TEST(DriverFiles, TheLibrarysFolderComesFirst) {
  PrepareStraySource();
  struct Scenario {
    const char* name;
    bool beside;      // a type-1 file beside the library
    DriverSet set;    // and which
    int exit_status;  // kxread's: 0 read, 1 failure
    bool library_folder_driver;  // the library folder's driver was loaded
    bool stray_driver;           // the stray copy was loaded
  };
  const Scenario scenarios[] = {
      {"beside", true, DriverSet::Complete, 0, true, false},
      {"beside_does_not_load", true, DriverSet::OtherWordSize, 1, false, false},
      {"beside_needs_a_library", true, DriverSet::NeedsLibrary, 1, false, false},
      {"not_beside", false, DriverSet::Complete, 0, false, true},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    Case c(std::string("driver_files_") + s.name);
    c.Config(PlainConfig("1")).Reader("1", kCardSection);
    if (s.beside) c.Drivers({1}, s.set);
    const fs::path stray = StrayDriverFolder(c);
    EXPECT_EQ(ReadFromAnotherProgram(c, stray), s.exit_status);
    std::ifstream out(c.dir() / "kxread.out", std::ios::binary);
    const std::string output((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_EQ(output.find("\"Success\":true") != std::string::npos, s.exit_status == 0) << output;
    EXPECT_EQ(!c.Log().empty(), s.library_folder_driver);
    EXPECT_EQ(LogOf(stray) == (Lines{"load 1", "iReadCardBas 1 3", "unload 1"}), s.stray_driver)
        << (LogOf(stray).empty() ? "" : LogOf(stray).front());
    if (!s.stray_driver) {
      EXPECT_TRUE(LogOf(stray).empty());
    }
  }
}

// A DLL directory that the host chooses after loading the library does not
// bring another copy of a driver in (Windows; the Linux build has no such
// setting, and the case holds there trivially).
TEST(DriverFiles, TheHostsDllDirectoryDoesNotWin) {
  PrepareStraySource();
  Case c("driver_files_host_directory");
  c.Drivers({1}).Config(PlainConfig("1")).Reader("1", kCardSection);
  const fs::path stray = StrayDriverFolder(c);
  const std::string before = kxtest::DllDirectory();
  std::string text;
  {
    kxtest::Host host(c);
    ASSERT_TRUE(host.loaded());
    kx::os::SetDriverSearchDirectory((stray / "").make_preferred().string().c_str());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(host.ReadCard(&text), 0);
    ::testing::internal::GetCapturedStdout();
  }
  kx::os::SetDriverSearchDirectory(before.empty() ? nullptr : before.c_str());
  EXPECT_EQ(c.Log(), (Lines{"load 1", "iReadCardBas 1 3", "unload 1"}));
  EXPECT_TRUE(LogOf(stray).empty());
}

// A driver that calls KX_ReadCard or TestConnect from inside its basic read
// gets -995 at once (the text of that code for KX_ReadCard); the outer call
// goes on to its own outcome, and the library takes calls again afterwards.
TEST(NestedCalls, AreRefusedAtOnce) {
  struct Scenario {
    const char* function;
    std::string logged;
  };
  const Scenario scenarios[] = {
      {"KX_ReadCard", "reenter KX_ReadCard -995 " +
                          FailureText(-995, kxtest::kNestedCall).substr(
                              0, FailureText(-995, kxtest::kNestedCall).size() - 1)},
      {"TestConnect", "reenter TestConnect -995"},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.function);
    Case c(std::string("nested_") + s.function);
    c.Drivers({1}).Config(PlainConfig("1"))
        .Reader("1", std::string(kCardSection) + "reenter=" + s.function + "\n");
    kxtest::Host host(c);
    ASSERT_TRUE(host.loaded());
    ::testing::internal::CaptureStdout();
    std::string text;
    EXPECT_EQ(host.ReadCard(&text), 0);
    EXPECT_NE(text.find("\"Success\":true"), std::string::npos) << text;
    // Again: nothing of the refused call stays behind.
    EXPECT_EQ(host.ReadCard(&text), 0);
    ::testing::internal::GetCapturedStdout();
    const Lines one_read = {"load 1", "iReadCardBas 1 3", s.logged, "unload 1"};
    Lines two_reads = one_read;
    two_reads.insert(two_reads.end(), one_read.begin(), one_read.end());
    EXPECT_EQ(c.Log(), two_reads);
  }
}

// A driver that writes 1100 bytes into its 1024-byte buffer: the library
// reads only the contract's 1024 bytes and nothing else is harmed.
TEST(DriverBuffers, WritingPastTheContractsSizeHarmsNothing) {
  const std::string long_text(1099, 'A');
  struct Scenario {
    const char* name;
    std::string reader;
    bool success;
    std::string message;  // of a failure
  };
  const Scenario scenarios[] = {
      {"card_then_filler", std::string(kCardSection) + "overrun=1100\n", true, ""},
      {"failure_text_longer_than_the_buffer",
       "[ReadCardBas]\ncode=-5\ntext=" + long_text + "\noverrun=1100\n", false,
       std::string(1024, 'A')},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    Case c(std::string("overrun_") + s.name);
    c.Drivers({1}).Config(PlainConfig("1")).Reader("1", s.reader);
    const auto r = c.ReadCard();
    ASSERT_TRUE(r.loaded);
    if (s.success) {
      EXPECT_EQ(r.code, 0);
      EXPECT_NE(r.text.find("\"Name\":\"\xD5\xC5\xC8\xFD\""), std::string::npos) << r.text;
      EXPECT_NE(r.text.find("\"TerminalsNum\":\"term\""), std::string::npos) << r.text;
    } else {
      EXPECT_EQ(r.code, -5);
      EXPECT_EQ(r.text, FailureText(-5, s.message));
    }
    EXPECT_EQ(c.TestConnect().code, 0);
  }
}

}  // namespace
