/*
 * Prepares what the benchmarks run on and condenses what they measure. MakeRunFolder must come
 * first: it empties and refills the folder into which WriteConfig, WriteReader and
 * SetCorrectionList then put their files. LoadPieceInputs calls the simulated driver there for two
 * records, builds the request from the second with the library's own code, and has the simulated
 * service answer it. Setup steps that find a driver, the library or the registry import failing
 * end the program with status 2, so that no figures come from a broken setup. Timings pass through
 * Summarize to Format.
 */
#include "bench/bench_common.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <json/value.h>

#include "api/kxcard.h"
#include "core/hsm_read.h"
#include "drivers/card_records.h"
#include "drivers/driver_names.h"
#include "hsm/hsm_request.h"
#include "text/ansi_wide.h"
#include "platform/platform.h"
#include "tests/support/bin_dir.h"
#include "simulators/service/request_answer.h"

namespace kxbench {
namespace {

using ReadFn = int(KX_WINAPI*)(int, char*);

// Binary mode keeps the bytes as given: text mode on Windows would turn each line feed into CR LF,
// spoiling the "\r\n" of the INI files and the UTF-16 registry file.
void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}


// One record of a driver entry point, failing loudly: a benchmark on wrong
// inputs measures nothing.
std::string CallDriver(kx::os::LibraryHandle driver, const char* entry) {
  auto fn = reinterpret_cast<ReadFn>(kx::os::FindSymbol(driver, entry));
  char buffer[1024] = {0};
  // The null test comes first, so a missing entry point is never called.
  if (fn == nullptr || fn(3, buffer) != 0) {
    std::fprintf(stderr, "kx_bench: %s of the simulated driver failed\n", entry);
    std::exit(2);
  }
  // strnlen stops at the buffer's end even if the driver filled all 1024 bytes without a NUL.
  return std::string(buffer, strnlen(buffer, sizeof buffer));
}

// Finds the line of `key` in the process status and reads its number: "VmRSS:    5120 kB" gives
// 5120, as strtol skips the blanks and stops before the unit. Gives -1 when the file or the line
// is not there.
long StatusKiB(const char* key) {
#ifdef _WIN32
  // Under Wine a file is opened by the Wine server, whose /proc/self this
  // would be: the peak is measured by the caller (scripts/bench.sh).
  (void)key;
  return -1;
#else
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  const size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f) != nullptr) {
    // The colon must follow at once, or a key would also match a longer name that begins with it.
    if (std::strncmp(line, key, n) == 0 && line[n] == ':') {
      value = std::strtol(line + n + 1, nullptr, 10);
      break;
    }
  }
  std::fclose(f);
  return value;
#endif
}

}  // namespace

std::string DriverFile(int type) {
  // Types count from 1 and the array from 0: type 3 is kDriverBaseNames[2]. Nothing checks the
  // range, so callers must keep to 1 to 5.
  return std::string(kx::kDriverBaseNames[type - 1]) + kx::os::kLibrarySuffix;
}


fs::path BinDir() { return kxtest::BinDir(); }

fs::path LibraryIn(const fs::path& folder) { return folder / KX_LIBRARY_FILE; }

fs::path MakeRunFolder(const std::string& name) {
  const fs::path folder = BinDir() / "bench-run" / name;
  std::error_code ignored;
  // Leftovers of an earlier run have to go, because copy_file below does not overwrite and throws
  // when its target exists.
  fs::remove_all(folder, ignored);
  fs::create_directories(folder / "config-home");
  // KX_BENCH_LIBRARY names another build of the library to measure with
  // this harness (another tree's libkxcard.so or kxcard.dll).
  const char* other = std::getenv("KX_BENCH_LIBRARY");
  // A variable that is set but empty counts as not set.
  const fs::path library =
      other != nullptr && *other != '\0' ? fs::path(other) : BinDir() / KX_LIBRARY_FILE;
  if (!fs::is_regular_file(library)) {
    std::fprintf(stderr, "kx_bench: no library %s\n", library.string().c_str());
    std::exit(2);
  }
  fs::copy_file(library, LibraryIn(folder));
  const fs::path drivers = BinDir() / KX_SIMDRIVERS_REL;
  for (int type = 1; type <= 5; ++type)
    fs::copy_file(drivers / DriverFile(type), folder / DriverFile(type));
#ifndef _WIN32
  // The per-user correction list: none, and never the developer's own.
  setenv("XDG_CONFIG_HOME", (folder / "config-home").string().c_str(), 1);
#endif
  return folder;
}

// search=0 makes the library probe for a reader instead of loading one named type.
void WriteConfig(const fs::path& folder, const std::string& hsm, int port) {
  WriteBytes(folder / "hsmconfig.ini", "[Server]\r\nHSM=" + hsm +
                                           "\r\nHostName=127.0.0.1\r\nPort=" +
                                           std::to_string(port) + "\r\n[device]\r\nsearch=0\r\n");
}

void WriteReader(const fs::path& folder, int basic_read_code) {
  WriteBytes(folder / "simreader.ini", "[reader]\r\ntypes=3\r\n[ReadCardBas]\r\ncode=" +
                                           std::to_string(basic_read_code) + "\r\n");
}

// The first byte runs from 0x81 to 0xA0 and starts again at i = 32, so 10 entries are all
// different, while 1,000 hold only 32 distinct characters.
std::vector<std::string> CorrectionEntries(int n) {
  std::vector<std::string> entries;
  for (int i = 0; i < n; ++i) entries.push_back({static_cast<char>(0x81 + i % 32), '\x5C'});
  return entries;
}

void SetCorrectionList(const fs::path& folder, const std::vector<std::string>& entries) {
  std::string list;
  // The separator goes before every entry but the first, so the list neither starts nor ends with
  // "|".
  for (const std::string& entry : entries) list += (list.empty() ? "" : "|") + entry;
#ifdef _WIN32
  (void)folder;
  int status = 0;
  if (entries.empty()) {
    status = std::system(
        "reg delete HKCU\\Software\\Talvenor\\Jsoncpp /v uncommon_character /f >NUL 2>&1");
    (void)status;  // there may be nothing to delete
    return;
  }
  // A list of 10,000 entries is longer than a command line: a registry file
  // (UTF-16 with its byte-order mark), imported.
  const std::wstring text = L"Windows Registry Editor Version 5.00\r\n\r\n"
                            L"[HKEY_CURRENT_USER\\Software\\Talvenor\\Jsoncpp]\r\n"
                            L"\"uncommon_character\"=\"" + kx::AnsiToWide(list) + L"\"\r\n";
  // These two bytes mark little-endian UTF-16, so the loop writes the low byte of each unit first:
  // "W" (0x0057) becomes 57 00.
  std::string bytes = "\xFF\xFE";
  for (wchar_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>((unit >> 8) & 0xFF);
  }
  fs::path file = BinDir() / "bench-run" / "correction-list.reg";
  WriteBytes(file, bytes);
  status = std::system(("reg import \"" + file.make_preferred().string() + "\" >NUL 2>&1").c_str());
  if (status != 0) {
    std::fprintf(stderr, "kx_bench: reg import of the correction list failed (%d)\n", status);
    std::exit(2);
  }
#else
  const fs::path home = folder / "config-home";
  setenv("XDG_CONFIG_HOME", home.string().c_str(), 1);
  const fs::path file = home / "Talvenor" / "Jsoncpp" / "uncommon_character";
  std::error_code ignored;
  // Removed before the test for no entries, so that an empty list means no file at all, not an
  // empty one.
  fs::remove(file, ignored);
  if (entries.empty()) return;
  fs::create_directories(file.parent_path());
  WriteBytes(file, kx::GbkToUtf8(list));  // the file holds UTF-8 text
#endif
}

std::string DriverRecord(const fs::path& folder, int type, const char* entry) {
  const std::string path = (folder / DriverFile(type)).make_preferred().string();
  kx::os::LibraryHandle driver = kx::os::LoadLibraryAt(path.c_str());
  if (driver == nullptr) {
    std::fprintf(stderr, "kx_bench: cannot load %s\n", path.c_str());
    std::exit(2);
  }
  // The record is a copy of its own, so it outlives the driver, which is unloaded next.
  std::string record = CallDriver(driver, entry);
  kx::os::FreeLibraryHandle(driver);
  return record;
}

// Goes through the same document fields as a real read, so the request follows any change in how
// the library fills them.
kx::HsmRequest RequestFromStep1Record(const std::string& record) {
  Json::Value step1(Json::objectValue);
  kx::FillStep1Info(record, &step1);
  return kx::RequestFromDocument(step1);
}

PieceInputs LoadPieceInputs(const fs::path& folder) {
  PieceInputs inputs;
  inputs.card_record = DriverRecord(folder, 3, "iReadCardBas");
  inputs.step1_record = DriverRecord(folder, 3, "iReadCardBas_HSM_Step1");
  // The request as the library builds it from the first step, and the
  // simulated service's answer to it (all values are ASCII: GBK and UTF-8
  // are the same bytes).
  inputs.request = RequestFromStep1Record(inputs.step1_record);
  const std::string text = kx::BuildRequestText(inputs.request);
  inputs.answer_text = kx::sim::AnswerFzyw(&text).text;
  return inputs;
}

// Takes the values by copy, so sorting leaves the caller's order of runs alone. No values give a
// Summary of zeros; without that return, size() - 1 would wrap around.
Summary Summarize(std::vector<double> values) {
  Summary s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  // Interpolates between the two nearest sorted values. For 10, 20, 30, 40 and q = 0.25 the
  // position is 0.75, giving 10 * 0.25 + 20 * 0.75 = 17.5; the median lies at 1.5, giving 25.
  auto at = [&values](double q) {
    const double position = q * static_cast<double>(values.size() - 1);
    const size_t low = static_cast<size_t>(position);
    // With a single value, low + 1 would lie past the end.
    const size_t high = std::min(low + 1, values.size() - 1);
    const double fraction = position - static_cast<double>(low);
    return values[low] * (1 - fraction) + values[high] * fraction;
  };
  s.median = at(0.5);
  s.q1 = at(0.25);
  s.q3 = at(0.75);
  s.min = values.front();
  s.max = values.back();
  return s;
}

std::string Format(const Summary& s, int precision) {
  char text[160];
  // Each %.*f takes two arguments, the precision and then the value. With precision 1 the text
  // looks like "12.5 [11.0 .. 14.2]"; the quartiles are left out.
  std::snprintf(text, sizeof text, "%.*f [%.*f .. %.*f]", precision, s.median, precision, s.min,
                precision, s.max);
  return text;
}

long PeakResidentKiB() { return StatusKiB("VmHWM"); }
long ResidentKiB() { return StatusKiB("VmRSS"); }
long AddressSpaceKiB() { return StatusKiB("VmSize"); }

}  // namespace kxbench
