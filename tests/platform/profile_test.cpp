// ReadProfileString over a table of INI files: natively the POSIX reader,
// under Wine the real GetPrivateProfileStringA. Every case has a file of its
// own in a folder of its own (Wine keeps read files by path and time).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scratch_folder.h"

namespace {

using namespace std::string_literals;

// Letters that do not repeat within 26, so a shifted copy shows.
std::string Pattern(size_t n) {
  // The letter depends on the index alone, so Pattern(253) is the start of Pattern(300) and can
  // stand as the expected cut of it.
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// Port is the last key before another header, and device has no Port: asking for it there must
// give the default, not the value of the section before.
const char kServer[] = "[Server]\nHSM=1\nHostName=10.0.0.1\nPort=8080\n[device]\nsearch=USB\n";

// `size` is the whole buffer with its terminator, so `expected` has at most size - 1 bytes; its
// length is also the count that the call must return.
struct ProfileCase {
  const char* what;
  std::string content;  // empty: no file at all
  const char* section;
  const char* key;
  const char* default_value;
  unsigned size;
  std::string expected;
};

// Many rows pass "d" as the default to tell a found empty value from a missing one: "HostName="
// gives "" and a count of 0, a missing key gives "d" and 1. A key line without "=" ends the search
// but has no value, so it gives the default even though a later line has one.
const std::vector<ProfileCase>& Cases() {
  // Order matters where quotes and cuts meet. With size 4, the value abcdef in quotes gives abc;
  // cutting first would leave the opening quote and ab. The header bytes 81 61 and the name 81 41
  // differ only as "a" and "A" do, but as trail bytes they belong to different characters, so
  // ignoring case byte by byte would match them wrongly.
  static const std::vector<ProfileCase> cases = {
      {"value, CR LF", "[Server]\r\nHSM=1\r\nHostName=10.0.0.1\r\nPort=8080\r\n", "Server", "HostName", "", 254, "10.0.0.1"},
      {"last key of a section", kServer, "Server", "Port", "", 254, "8080"},
      {"second section", kServer, "device", "search", "", 254, "USB"},
      {"key in another section", kServer, "device", "Port", "d", 254, "d"},
      {"names without case", "[server]\nhostname=abc\n", "SERVER", "HOSTNAME", "", 254, "abc"},
      {"blanks around names and value", " \t[ Server ] \t\n \tHostName \t= \t a b \t\n", "Server", "HostName", "", 254, "a b"},
      {"blanks around the arguments", "[Server]\nHostName=x\n", " Server ", " HostName ", "", 254, "x"},
      {"line end blanks", "[Server]\nHostName=a\v\f\x1A\n", "Server", "HostName", "", 254, "a"},
      {"double quotes", "[Server]\nHostName=\"q v\"\n", "Server", "HostName", "", 254, "q v"},
      {"single quotes", "[Server]\nHostName='q v'\n", "Server", "HostName", "", 254, "q v"},
      {"unmatched quotes kept", "[Server]\nHostName=\"q v'\n", "Server", "HostName", "", 254, "\"q v'"},
      {"blanks inside quotes kept", "[Server]\nHostName=  \" q v \"  \n", "Server", "HostName", "", 254, " q v "},
      {"a lone quote kept", "[Server]\nHostName=\"\n", "Server", "HostName", "d", 254, "\""},
      {"empty quotes", "[Server]\nHostName=\"\"\n", "Server", "HostName", "d", 254, ""},
      {"one pair of quotes only", "[Server]\nHostName=\"\"a\"\"\n", "Server", "HostName", "d", 254, "\"a\""},
      {"outer quotes of two quoted words", "[Server]\nHostName=\"a\" \"b\"\n", "Server", "HostName", "d", 254, "a\" \"b"},
      {"first key wins", "[Server]\nHostName=first\nHostName=second\n", "Server", "HostName", "", 254, "first"},
      {"first section only", "[Server]\nA=1\n[Server]\nHostName=second\n", "Server", "HostName", "d", 254, "d"},
      {"first of two sections", "[Server]\nHostName=one\n[Server]\nHostName=two\n", "Server", "HostName", "d", 254, "one"},
      {"key without '=' gives default", "[Server]\nHostName\nHostName=x\n", "Server", "HostName", "d", 254, "d"},
      {"';' line does not match", "[Server]\n;HostName=c\nHostName=x\n", "Server", "HostName", "d", 254, "x"},
      {"';' line is a key all the same", "[Server]\n;HostName=c\n", "Server", ";HostName", "d", 254, "c"},
      {"'=' and ';' inside a value", "[Server]\nHostName=a=b;c\n", "Server", "HostName", "d", 254, "a=b;c"},
      {"empty value is not missing", "[Server]\nHostName=\n", "Server", "HostName", "d", 254, ""},
      {"blank value is not missing", "[Server]\nHostName=  \t\n", "Server", "HostName", "d", 254, ""},
      {"missing key", kServer, "Server", "Host", "d", 254, "d"},
      {"missing section", kServer, "Serv", "HostName", "d", 254, "d"},
      {"missing file", "", "Server", "HostName", "d", 254, "d"},
      {"missing file, empty default", "", "Server", "HostName", "", 254, ""},
      {"cut to size - 1", "[Server]\nHostName=abcdef\n", "Server", "HostName", "", 4, "abc"},
      {"size 1", "[Server]\nHostName=abcdef\n", "Server", "HostName", "", 1, ""},
      {"as long as size", "[Server]\nHostName=abcd\n", "Server", "HostName", "", 4, "abc"},
      {"fits exactly", "[Server]\nHostName=abc\n", "Server", "HostName", "", 4, "abc"},
      {"quotes dropped before the cut", "[Server]\nHostName=\"abcdef\"\n", "Server", "HostName", "", 4, "abc"},
      {"size 254 keeps 253", "[Server]\nHostName=" + Pattern(300) + "\n", "Server", "HostName", "", 254, Pattern(253)},
      {"long value, large buffer", "[device]\nsearch=" + Pattern(2100) + "\n", "device", "search", "", 4096, Pattern(2100)},
      {"default cut to size - 1", "[Server]\n", "Server", "HostName", "defaultlong", 4, "def"},
      {"default loses trailing spaces", "[Server]\n", "Server", "HostName", "de  ", 254, "de"},
      {"default keeps leading spaces", "[Server]\n", "Server", "HostName", "  de", 254, "  de"},
      {"default of spaces keeps one", "[Server]\n", "Server", "HostName", "   ", 254, " "},
      {"default loses its quotes", "[Server]\n", "Server", "HostName", "'de'  ", 254, "de"},
      {"missing file, quoted default", "", "Server", "HostName", "\"de\"", 254, "de"},
      {"GBK value", "[Server]\nHostName=\xBC\xD3\xD4\xD8\xB6\xC1\n", "Server", "HostName", "", 254, "\xBC\xD3\xD4\xD8\xB6\xC1"},
      {"GBK value cut between characters", "[Server]\nHostName=\xBC\xD3\xD4\xD8\xB6\xC1\n", "Server", "HostName", "", 5, "\xBC\xD3\xD4\xD8"},
      {"GBK bytes kept as they are", "[device]\nsearch=\x81\x7C\xAA\xA1\x80\xFF\n", "device", "search", "", 254, "\x81\x7C\xAA\xA1\x80\xFF"},
      {"GBK key name", "[Server]\n\xBC\xD3=x\n", "Server", "\xBC\xD3", "d", 254, "x"},
      {"trail byte is not a letter", "[\x81\x61]\nHostName=x\n", "\x81\x41", "HostName", "d", 254, "d"},
      {"CR line ends", "[Server]\rHostName=x\r", "Server", "HostName", "d", 254, "x"},
      {"no line end at the end", "[Server]\nHostName=x", "Server", "HostName", "d", 254, "x"},
      {"UTF-8 byte order mark", "\xEF\xBB\xBF[Server]\nHostName=x\n", "Server", "HostName", "d", 254, "x"},
      {"key before any section", "HostName=x\n[Server]\n", "Server", "HostName", "d", 254, "d"},
      {"keys before any section are section \"\"", "HostName=x\n[Server]\n", "", "HostName", "d", 254, "x"},
      {"header without ']'", "[Server\nHostName=x\n", "Server", "HostName", "d", 254, "d"},
      {"header to the last ']'", "[Se]rv]\nHostName=x\n", "Se]rv", "HostName", "d", 254, "x"},
      {"text after ']'", "[Server]x\nHostName=x\n", "Server", "HostName", "d", 254, "x"},
      {"value ends at NUL", "[Server]\nHostName=a\0b\n"s, "Server", "HostName", "d", 254, "a"},
      {"NUL before the closing quote", "[Server]\nHostName=\"a\0b\"\n"s, "Server", "HostName", "d", 254, "\"a"},
  };
  return cases;
}

// Each row is read in three ways that must agree: by ReadProfileString, then twice by
// ReadProfileFileValue from one opened file, as a prescribed value and as an optional one.
TEST(ReadProfileString, FollowsGetPrivateProfileString) {
  ScratchFolder scratch("kx_profile_");
  int index = 0;
  for (const ProfileCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path folder = scratch.path() / std::to_string(index++);
    // Made for the rows without a file as well: there the folder exists and only the file is
    // missing.
    std::filesystem::create_directory(folder);
    const std::filesystem::path file = folder / "hsmconfig.ini";
    if (!c.content.empty()) {
      // Binary, so that "\n" alone stays "\n" on Windows and the rows on line ends test the bytes
      // they show. The stream closes at the end of the block, before the file is first read.
      std::ofstream out(file, std::ios::binary);
      out.write(c.content.data(), static_cast<std::streamsize>(c.content.size()));
      ASSERT_TRUE(out.good());
    }
    constexpr size_t kGuard = 8;
    // The guard bytes lie behind the c.size bytes that the reader is told of. A failed ASSERT ends
    // only this call of the lambda, so the other ways of reading are still tried.
    const auto check = [&c](const std::function<unsigned(char*)>& read) {
      std::vector<char> buffer(c.size + kGuard, 'Z');
      const unsigned n = read(buffer.data());
      // Has to stop here on a wrong count, since n is the length and index used below. With the
      // right one, n is at most size - 1 and the terminator lies inside the buffer: for size 1, n
      // is 0 and buffer[0] is the NUL.
      ASSERT_EQ(n, c.expected.size());
      EXPECT_EQ(std::string(buffer.data(), n), c.expected);
      EXPECT_EQ(buffer[n], '\0');
      for (size_t i = c.size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 'Z') << "written at " << i;
    };
    check([&](char* buffer) {
      return kx::os::ReadProfileString(c.section, c.key, c.default_value, buffer, c.size,
                                       file.string().c_str());
    });
    // The call's one read of the file gives the same, for the prescribed
    // values and for the optional ones (one section read on Windows).
    kx::os::ProfileFile once;
    kx::os::OpenProfileFile(file.string().c_str(), &once);
    // The lookups below run for a missing file too, and must then give the default.
    EXPECT_EQ(once.exists, !c.content.empty());
    for (const bool optional : {false, true}) {
      SCOPED_TRACE(optional ? "optional" : "prescribed");
      check([&](char* buffer) {
        return kx::os::ReadProfileFileValue(&once, c.section, c.key, c.default_value, buffer,
                                            c.size, optional);
      });
    }
  }
}

// The corpus of the profile fuzz target: every value that the library reads,
// from one read of the file, as the system's function gives it key by key
// (GetPrivateProfileStringA under Wine).
TEST(ReadProfileString, OneReadOfTheFileGivesWhatEachReadGives) {
  // Pattern serves only as an address inside this program: the corpus is found from the folder of
  // the module that holds it, not from the current folder, so the test can be started from
  // anywhere.
  const std::filesystem::path corpus =
      std::filesystem::path(kx::os::ModulePathOf(reinterpret_cast<const void*>(&Pattern)))
          .parent_path() / KX_PROFILE_CORPUS_REL;
  // Looked up in each file whether it has them or not. The default is "", so a missing value and
  // an empty one look the same here; the table above tells them apart.
  const char* const kKeys[][2] = {
      {"Server", "HSM"},     {"Server", "HostName"},  {"Server", "Port"},
      {"device", "search"},  {"Server", "Timeout"},   {"Server", "Namespace"},
      {"Server", "FaultNamespace"}, {"Log", "File"},  {"Log", "MaxSize"},
      {"Log", "Console"},
  };
  ScratchFolder scratch("kx_profile_corpus_");
  int files = 0;
  // The iterator throws when the folder is missing. Its order is not fixed, and nothing below
  // depends on it: the counter only names the scratch folders.
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::filesystem::path folder = scratch.path() / std::to_string(files++);
    std::filesystem::create_directory(folder);
    const std::filesystem::path file = folder / "hsmconfig.ini";
    std::filesystem::copy_file(entry.path(), file);
    kx::os::ProfileFile once;
    kx::os::OpenProfileFile(file.string().c_str(), &once);
    for (const auto& key : kKeys) {
      SCOPED_TRACE(std::string(key[0]) + "/" + key[1]);
      // Zeroed, as the library's value buffers are: a value cut within a
      // double-byte character ends before it (GetPrivateProfileStringA then
      // counts the byte it did not write).
      char each[255] = {0};
      // One byte longer than the size of 254 passed below, so while the calls keep to that size
      // the last byte stays 0 and the text has an end.
      char from_once[255] = {0};
      kx::os::ReadProfileString(key[0], key[1], "", each, 254, file.string().c_str());
      kx::os::ReadProfileFileValue(&once, key[0], key[1], "", from_once, 254, true);
      EXPECT_EQ(std::string(from_once), std::string(each));
      // 150 double-byte characters cut to 253 bytes keep 126 of them, in
      // both builds.
      if (entry.path().filename() == "gbk_long" && std::string(key[1]) == "HostName") {
        // Size 254 leaves 253 bytes for text: 126 characters fill 252, and the one byte left must
        // not take half of the next. Checking `each` is enough, as from_once has just been
        // compared with it.
        std::string kept;
        for (int i = 0; i < 126; ++i) kept += "\xD6\xD0";
        EXPECT_EQ(std::string(each), kept);
      }
    }
  }
  // Without this an emptied corpus folder would pass with nothing compared.
  EXPECT_GE(files, 4);
}

#ifndef _WIN32
// The enumerations of a null section or key are left out of the substitute:
// it gives the default, without touching the file's text.
TEST(ReadProfileString, NullNamesGiveTheDefault) {
  // The file exists and has both Server and HostName, so a default can only come from the null
  // argument.
  ScratchFolder scratch("kx_profile_");
  const std::filesystem::path file = scratch.path() / "hsmconfig.ini";
  std::ofstream(file, std::ios::binary) << kServer;
  char buffer[16];
  EXPECT_EQ(kx::os::ReadProfileString(nullptr, "HostName", "d", buffer, sizeof buffer,
                                      file.string().c_str()), 1u);
  EXPECT_STREQ(buffer, "d");
  // A null default counts as "". The buffer still holds "d" from the call before, so the empty
  // string shows that the terminator is written even when the count is 0.
  EXPECT_EQ(kx::os::ReadProfileString("Server", nullptr, nullptr, buffer, sizeof buffer,
                                      file.string().c_str()), 0u);
  EXPECT_STREQ(buffer, "");
}
#endif

}  // namespace
