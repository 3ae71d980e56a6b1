// Simulated reader driver. One build of this file stands in for each of the
// five vendor reader drivers (it is copied under their file names); its
// behaviour comes from simreader.ini in its own directory, read afresh at
// every call, so integrators can work without hardware and tests can script
// every driver outcome. See simreader.ini beside this file for the keys.
//
// Built with KX_SIMREADER_NO_BASIC_READ it leaves out iReadCardBas, and with
// KX_SIMREADER_NO_SECOND_STEP iReadCardBas_HSM_Step2, to stand in for a
// driver that lacks an entry point. Built with KX_SIMREADER_NEEDS_LIBRARY it
// needs a library of its own (sim_dependency.c), to stand in for a driver
// whose dependency is missing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "drivers/driver_contract.h"
#include "drivers/driver_names.h"
#include "platform/platform.h"
#include "text/ansi_wide.h"
#include "simulators/service/hsm_derivation.h"

#if defined(_WIN32)
#define SIM_EXPORT extern "C" __declspec(dllexport)
#else
#define SIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#ifdef KX_SIMREADER_NEEDS_LIBRARY
extern "C" int KxSimDependency(void);
#endif

namespace {

// Size of every output buffer of the driver contract; nothing beyond it is
// ever written, terminating NUL included.
constexpr size_t kOutSize = 1024;

// Room for the longest value: 1024 bytes written as 2048 hex digits, and more.
constexpr unsigned kValueSize = 8192;

// Returned by ReadProfileString when a key is absent; values never hold it.
const char kUnset[] = "\x01unset\x01";

constexpr int kNoReader = -11;

// ---- Where the driver is and which driver it plays ------------------------

std::string ModulePath() {
  return kx::os::ModulePathOf(reinterpret_cast<const void*>(&ModulePath));
}

// The driver's directory, separator included; empty when unknown.
std::string DriverDirectory() {
  const std::string path = ModulePath();
  const size_t cut = path.find_last_of(kx::os::kPathSeparator);
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool SameNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Driver type from the file name: SSCardDriver_MH_KX is 1 ... MT3 is 5;
// any other name is 0.
int DriverType() {
  std::string name = ModulePath();
  const size_t slash = name.find_last_of(kx::os::kPathSeparator);
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  for (int i = 0; i < 5; ++i) {
    if (SameNoCase(name, kx::kDriverBaseNames[i])) return i + 1;
  }
  return 0;
}

// ---- Settings ---------------------------------------------------------------

// The settings of one call: the ini file, and the section whose keys are
// looked up first ("Step1.3") before the general one ("Step1").
struct Settings {
  std::string ini;
  std::string section;
  std::string typed_section;
};

Settings SettingsFor(const char* section, int type) {
  Settings s;
  s.ini = DriverDirectory() + "simreader.ini";
  s.section = section;
  s.typed_section = s.section + "." + std::to_string(type);
  return s;
}

// Value of key in one section; false when absent.
bool ReadKey(const std::string& ini, const std::string& section, const char* key,
             std::string* value) {
  std::string buffer(kValueSize, '\0');
  const unsigned n = kx::os::ReadProfileString(section.c_str(), key, kUnset, &buffer[0],
                                               kValueSize, ini.c_str());
  if (std::strcmp(buffer.c_str(), kUnset) == 0) return false;
  value->assign(buffer.data(), n < kValueSize ? n : kValueSize - 1);
  return true;
}

// Value of key in the typed section, else the general section; false when
// absent from both.
bool Lookup(const Settings& s, const char* key, std::string* value) {
  return ReadKey(s.ini, s.typed_section, key, value) || ReadKey(s.ini, s.section, key, value);
}

std::string LookupOr(const Settings& s, const char* key, const char* fallback) {
  std::string value;
  return Lookup(s, key, &value) ? value : std::string(fallback);
}

int LookupInt(const Settings& s, const char* key, int fallback) {
  std::string value;
  if (!Lookup(s, key, &value) || value.empty()) return fallback;
  return static_cast<int>(std::strtol(value.c_str(), nullptr, 0));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes written as hex digits; spaces and tabs between them are ignored.
// Anything else, or an odd number of digits, gives no bytes.
std::string DecodeHex(const std::string& hex) {
  std::string bytes;
  int high = -1;
  for (char c : hex) {
    if (c == ' ' || c == '\t') continue;
    const int digit = HexDigit(c);
    if (digit < 0) return std::string();
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + digit));
      high = -1;
    }
  }
  return high < 0 ? bytes : std::string();
}

// A value given as text (key) or as hex bytes (key_hex) in one section; the
// hex form wins.
bool ReadBytes(const std::string& ini, const std::string& section, const char* key,
               std::string* bytes) {
  std::string value;
  if (ReadKey(ini, section, (std::string(key) + "_hex").c_str(), &value)) {
    *bytes = DecodeHex(value);
    return true;
  }
  return ReadKey(ini, section, key, bytes);
}

// The same from the typed section, else the general one.
bool LookupBytes(const Settings& s, const char* key, std::string* bytes) {
  return ReadBytes(s.ini, s.typed_section, key, bytes) ||
         ReadBytes(s.ini, s.section, key, bytes);
}

// ---- Records ------------------------------------------------------------------

struct Field {
  const char* key;
  const char* fallback;
};

// The default cardholder: fictional. Name is 张三 in GBK.
const Field kCardFields[] = {
    {"QHDM", "110108"},
    {"IDNum", "110108198506150320"},
    {"CardNum", "K90000001"},
    {"CardIDCode", "110108D15600000500C0FFEE00000001"},
    {"Name", "\xD5\xC5\xC8\xFD"},
    {"ATR", "3B6D00000081F06110E0000000000000"},
    {"Version", "3.00"},
    {"ValidStartDate", "20200101"},
    {"ReValidEndDatesult", "20300101"},
    {"PSAM_SN", "110108000000000001"},
    {"TerminalsNum", "000000000001"},
};

const Field kStep1Fields[] = {
    {"QHDM", "110108"},
    {"ATR", "3B6D00000081F06110E0000000000000"},
    {"ALGMark", "03"},
    {"CardIDCode", "110108D15600000500C0FFEE00000001"},
    {"InDivisor", "1101080000000001"},
    {"InIdentifyInfo", "0123456789ABCDEF"},
    {"OutDivisor", "1101080000000002"},
    {"OutIdentifyInfo", "FEDCBA9876543210"},
};
const char kSbzdhDefault[] = "110108K90000001";

template <size_t N>
std::string JoinFields(const Settings& s, const Field (&fields)[N]) {
  std::string record;
  for (size_t i = 0; i < N; ++i) {
    if (i > 0) record.push_back('|');
    record += LookupOr(s, fields[i].key, fields[i].fallback);
  }
  return record;
}

// The record of a successful call: record_hex or record when given, else the
// fields one by one.
std::string CardRecord(const Settings& s) {
  std::string record;
  if (LookupBytes(s, "record", &record)) return record;
  return JoinFields(s, kCardFields);
}

std::string Step1Record(const Settings& s) {
  std::string record;
  if (LookupBytes(s, "record", &record)) return record;
  record = JoinFields(s, kStep1Fields);
  // One key, as ini keys ignore case: "0" leaves the ninth field out, any
  // other value is the field.
  const std::string sbzdh = LookupOr(s, "SBZDH", kSbzdhDefault);
  if (sbzdh != "0") record += "|" + sbzdh;
  return record;
}

// Copies bytes into a contract buffer: at most 1024 bytes, with a NUL when
// there is room for it.
void WriteOut(char* out, const std::string& bytes) {
  if (out == nullptr) return;
  const size_t n = bytes.size() < kOutSize ? bytes.size() : kOutSize;
  std::memcpy(out, bytes.data(), n);
  // cppcheck-suppress knownConditionTrueFalse ; false when the bytes fill the buffer
  if (n < kOutSize) out[n] = '\0';
}

// A driver that breaks the contract: overrun=N writes exactly N bytes, more
// than the 1024 of the buffer: the answer (cut to N - 1 bytes), a NUL, and
// '#' up to N.
void WriteOverrun(char* out, const std::string& bytes, size_t total) {
  if (out == nullptr || total == 0) return;
  const size_t n = bytes.size() < total - 1 ? bytes.size() : total - 1;
  std::memcpy(out, bytes.data(), n);
  out[n] = '\0';
  if (n + 1 < total) std::memset(out + n + 1, '#', total - n - 1);
}

// ---- Log ------------------------------------------------------------------------

bool IsAbsolute(const std::string& path) {
  if (path.empty()) return false;
  if (path[0] == '/' || path[0] == '\\') return true;
  return path.size() > 1 && path[1] == ':';
}

// Appends one line to the [reader] log file when one is set. Opened and closed
// each time so that every line survives a crash of the host.
void Log(const std::string& line) {
  std::string path;
  const std::string ini = DriverDirectory() + "simreader.ini";
  if (!ReadKey(ini, "reader", "log", &path) || path.empty()) return;
  if (!IsAbsolute(path)) path = DriverDirectory() + path;
  if (FILE* f = std::fopen(path.c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
    std::fclose(f);
  }
}

void LogCall(const char* function, int type, const std::string& argument) {
  Log(std::string(function) + " " + std::to_string(type) + " " + argument);
}

#ifndef KX_SIMREADER_NO_BASIC_READ
// True when [reader] types lists this driver type.
bool ReaderAttached(int type) {
  std::string types = "3";
  ReadKey(DriverDirectory() + "simreader.ini", "reader", "types", &types);
  size_t position = 0;
  while (position <= types.size()) {
    size_t comma = types.find(',', position);
    if (comma == std::string::npos) comma = types.size();
    std::string item = types.substr(position, comma - position);
    const size_t first = item.find_first_not_of(" \t");
    const size_t last = item.find_last_not_of(" \t");
    if (first != std::string::npos) {
      item = item.substr(first, last - first + 1);
      char* end = nullptr;
      const long value = std::strtol(item.c_str(), &end, 10);
      if (end != item.c_str() && *end == '\0' && value == type) return true;
    }
    position = comma + 1;
  }
  return false;
}
#endif

// The outcome that a section scripts: code (default 0), and on failure the
// error text; on success the record made by make_record. throw=1 makes the
// call throw an exception inside the driver, which the export catches.
template <typename MakeRecord>
int Answer(const Settings& s, char* out, MakeRecord make_record) {
  // A fault inside the driver that it catches itself: the call answers -1.
  if (LookupInt(s, "throw", 0) != 0) throw std::runtime_error("scripted fault");
  // A driver that takes its time, or never returns (-1): a blocked reader.
  const int delay_ms = LookupInt(s, "delay_ms", 0);
  if (delay_ms < 0) {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  const int code = LookupInt(s, "code", 0);
  std::string answer;
  if (code != 0)
    LookupBytes(s, "text", &answer);
  else
    answer = make_record(s);
  const int overrun = LookupInt(s, "overrun", 0);
  if (overrun > 0)
    WriteOverrun(out, answer, static_cast<size_t>(overrun));
  else
    WriteOut(out, answer);
  return code;
}

// A driver that calls back into the library from inside its basic read:
// reenter=KX_ReadCard or reenter=TestConnect. The library beside the driver
// is the one that called it; its answer goes to the log as
// "reenter <function> <code> <text>".
[[maybe_unused]] void Reenter(const Settings& s) {
  const std::string function = LookupOr(s, "reenter", "");
  if (function.empty()) return;
  const std::string library_path = DriverDirectory() + KX_LIBRARY_FILE_NAME;
  kx::os::LibraryHandle library = kx::os::LoadLibraryAt(library_path.c_str());
  if (library == nullptr) {
    Log("reenter " + function + " cannot load " + library_path);
    return;
  }
  if (function == "KX_ReadCard") {
    using ReadCardFn = int(KX_DRIVER_CALL*)(char*);
    auto read = reinterpret_cast<ReadCardFn>(kx::os::FindSymbol(library, "KX_ReadCard"));
    std::string text(20480, '\0');
    const int code = read != nullptr ? read(&text[0]) : 1;
    text.resize(std::strlen(text.c_str()));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    Log("reenter KX_ReadCard " + std::to_string(code) + " " + text);
  } else if (function == "TestConnect") {
    using TestConnectFn = int (*)();
    auto test = reinterpret_cast<TestConnectFn>(kx::os::FindSymbol(library, "TestConnect"));
    Log("reenter TestConnect " + std::to_string(test != nullptr ? test() : 1));
  }
  kx::os::FreeLibraryHandle(library);
}


// The second step's input that the simulated service's answer leads to, for
// this driver's own first-step record: each result value derived from its
// divisor and identify information, empty where the divisor is empty.
std::string ExpectedStep2Input(int type) {
  const std::string record = Step1Record(SettingsFor("Step1", type));
  std::string fields[8];
  size_t start = 0;
  for (int i = 0; i < 8 && start <= record.size(); ++i) {
    size_t bar = record.find('|', start);
    if (bar == std::string::npos) bar = record.size();
    fields[i] = record.substr(start, bar - start);
    start = bar + 1;
  }
  const std::string result1 =
      fields[4].empty() ? "" : kx::sim::DeriveHsmResult(kx::GbkToUtf8(fields[4]), kx::GbkToUtf8(fields[5]));
  const std::string result2 =
      fields[6].empty() ? "" : kx::sim::DeriveHsmResult(kx::GbkToUtf8(fields[6]), kx::GbkToUtf8(fields[7]));
  return result1 + "|" + result2 + "|";
}

// Checks the result values that the host got from the service before the
// second step answers, as a real card would: [Step2] check=0 turns it off.
// Returns 0 when they are accepted, otherwise the code the second step
// returns ([Step2] mismatch_code, default -2301) with *text its error text.
[[maybe_unused]] int CheckServiceResults(int type, const char* input, std::string* text) {
  const Settings s = SettingsFor("Step2", type);
  if (LookupInt(s, "check", 1) == 0) return 0;
  if (input != nullptr && ExpectedStep2Input(type) == input) return 0;
  *text = "simreader: result values do not match the first step";
  return LookupInt(s, "mismatch_code", -2301);
}

// Logs load and unload of the driver: constructed when the module is loaded
// and destroyed when it is unloaded.
struct LoadWatch {
  LoadWatch() { Log("load " + std::to_string(DriverType())); }
  ~LoadWatch() { Log("unload " + std::to_string(DriverType())); }
};

LoadWatch load_watch;

}  // namespace

#ifndef KX_SIMREADER_NO_BASIC_READ
SIM_EXPORT int KX_DRIVER_CALL iReadCardBas(int type, char* out) {
  try {
    const int driver = DriverType();
#ifdef KX_SIMREADER_NEEDS_LIBRARY
    if (KxSimDependency() != 0) return -1;
#endif
    LogCall("iReadCardBas", driver, std::to_string(type));
    if (!ReaderAttached(driver)) return kNoReader;
    const Settings settings = SettingsFor("ReadCardBas", driver);
    Reenter(settings);
    return Answer(settings, out, CardRecord);
  } catch (...) {
    WriteOut(out, "simreader: internal error");
    return -1;
  }
}
#endif

SIM_EXPORT int KX_DRIVER_CALL iReadCardBas_HSM_Step1(int type, char* out) {
  try {
    const int driver = DriverType();
    LogCall("iReadCardBas_HSM_Step1", driver, std::to_string(type));
    return Answer(SettingsFor("Step1", driver), out, Step1Record);
  } catch (...) {
    WriteOut(out, "simreader: internal error");
    return -1;
  }
}

#ifndef KX_SIMREADER_NO_SECOND_STEP
SIM_EXPORT int KX_DRIVER_CALL iReadCardBas_HSM_Step2(const char* in, char* out) {
  try {
    const int driver = DriverType();
    LogCall("iReadCardBas_HSM_Step2", driver, in != nullptr ? in : "(null)");
    std::string text;
    const int rejected = CheckServiceResults(driver, in, &text);
    if (rejected != 0) {
      WriteOut(out, text);
      return rejected;
    }
    return Answer(SettingsFor("Step2", driver), out, CardRecord);
  } catch (...) {
    WriteOut(out, "simreader: internal error");
    return -1;
  }
}
#endif
