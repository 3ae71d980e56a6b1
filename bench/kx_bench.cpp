// kx_bench: what a card read costs beside the work it cannot avoid.
//
// One plain program for both builds (no benchmark framework: the Windows
// build has none). Every figure is the median of repeated runs, each run
// timing a block of calls; the floor of a read is timed in the same run,
// block beside block, the order alternating from run to run (section null:
// call beside call).
//
//   kx_bench [--section S] [--runs N] [--hsm-port PORT] [--failure-runs N]
//            [--slow-ports silent=PORT,trickle=PORT,backlog=PORT] [--out FILE]
//   kx_bench --rss plain|hsm [--reads N] [--hsm-port PORT] [--out FILE]
//   kx_bench --rss-answer BYTES|endless [--out FILE]
//   kx_bench --profile plain|hsm [--reads N] [--hsm-port PORT] [--out FILE]
//
// S is all (the default), or one of null, plain, breakdown, hsm, pieces,
// failures, slow: one section of the report, appended to FILE. Under Wine
// every load of the simulated driver DLL kept one TLS slot of the process
// (its static runtime), and a process has about 1080 of them: there each
// section runs in a process of its own (scripts/bench.sh does so), and the
// memory runs hold the drivers loaded, as a host may do.
//
// The library prints progress lines on standard output at every read: run
// the program with its standard output sent to /dev/null or a file. The
// report goes to FILE (default bench-report.txt in the current folder).
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

#include "core/correction_list.h"
#include "core/hsm_read.h"
#include "drivers/driver_names.h"
#include "hsm/hsm_answer.h"
#include "api/kxcard.h"
#include "core/result_document.h"
#include "bench/bench_common.h"
#include "bench/raw_exchange.h"
#include "config/config_file.h"
#include "drivers/card_records.h"
#include "hsm/hsm_exchange.h"
#include "hsm/hsm_request.h"
#include "platform/platform.h"
#include "diag/diagnostics.h"
#include "text/json_text.h"

namespace {

using namespace kxbench;
using Clock = std::chrono::steady_clock;
using ReadCardFn = int(KX_WINAPI*)(char*);
using DriverReadFn = int(KX_WINAPI*)(int, char*);

#ifdef _WIN32
const char kBuildName[] = "win32 (i686 mingw-w64, under Wine)";
#else
const char kBuildName[] = "native (x86_64, no sanitizers)";
#endif

std::FILE* g_report = nullptr;
volatile size_t g_sink = 0;

void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(g_report, format, args);
  va_end(args);
  std::fflush(g_report);
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "kx_bench: %s\n", what.c_str());
  if (g_report != nullptr) Report("FAILED: %s\n", what.c_str());
  std::exit(1);
}

struct Options {
  std::string section = "all";
  int runs = 15;
  int failure_runs = 3;
  int hsm_port = 0;
  std::string out = "bench-report.txt";
  std::string rss_mode;
  int reads = 1000;
  std::string rss_answer;  // bytes of the service's answer, or "endless"
  std::string slow_ports;  // "silent=PORT,trickle=PORT,backlog=PORT"
  std::string profile_mode;  // "plain" or "hsm": reads for a profiler
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) Fail("missing value of " + arg);
    const char* value = argv[++i];
    if (arg == "--runs") o.runs = std::atoi(value);
    else if (arg == "--failure-runs") o.failure_runs = std::atoi(value);
    else if (arg == "--hsm-port") o.hsm_port = std::atoi(value);
    else if (arg == "--out") o.out = value;
    else if (arg == "--rss") o.rss_mode = value;
    else if (arg == "--section") o.section = value;
    else if (arg == "--reads") o.reads = std::atoi(value);
    else if (arg == "--rss-answer") o.rss_answer = value;
    else if (arg == "--slow-ports") o.slow_ports = value;
    else if (arg == "--profile") o.profile_mode = value;
    else Fail("unknown option " + arg);
  }
  if (o.runs < 3) o.runs = 3;
  return o;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Microseconds per call of `n` calls of `fn`.
double TimeBlock(int n, const std::function<void()>& fn) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < n; ++i) fn();
  return Seconds(Clock::now() - start) * 1e6 / n;
}

// Calls per block so that a block takes about `target` seconds.
int CallsPerBlock(const std::function<void()>& fn, double target) {
  const double us = TimeBlock(5, fn);
  const double n = target * 1e6 / (us > 0 ? us : 1);
  return n < 5 ? 5 : n > 20000 ? 20000 : static_cast<int>(n);
}

// Calls per block, fewer under Windows where a process can load the
// simulated driver DLL only about 1080 times (see the note at the top):
// `loads` driver loads per call over all runs.
int WithinLoadBudget(int n, int loads) {
#ifdef _WIN32
  const int cap = 750 / loads;
  if (n > cap) n = cap < 1 ? 1 : cap;
#else
  (void)loads;
#endif
  return n;
}

// operator new calls per call of fn, over n calls.
double NewCallsPerCall(int n, const std::function<void()>& fn) {
  const std::uint64_t before = NewCalls();
  for (int i = 0; i < n; ++i) fn();
  return static_cast<double>(NewCalls() - before) / n;
}

// ---- The library, loaded once as a host loads it ---------------------------

class Library {
 public:
  explicit Library(const fs::path& folder) : folder_(folder), out_(KX_RESULT_BUFFER_SIZE, '\0') {
#ifdef _WIN32
    // Keeps Windows Sockets loaded whatever the library does (Wine's sockets
    // do not come back once ws2_32.dll was unloaded in a process).
    kx::os::LoadLibraryAt("ws2_32.dll");
#endif
    const std::string path = LibraryIn(folder).make_preferred().string();
    handle_ = kx::os::LoadLibraryAt(path.c_str());
    if (handle_ == nullptr) Fail("cannot load " + path);
    read_ = reinterpret_cast<ReadCardFn>(kx::os::FindSymbol(handle_, "KX_ReadCard"));
    if (read_ == nullptr) Fail("no KX_ReadCard in " + path);
  }

  int Read() { return read_(out_.data()); }
  std::string Text() const { return std::string(out_.data()); }
  const fs::path& folder() const { return folder_; }

  // One read that must give `expected`; fails the program otherwise.
  void Check(int expected, const char* what) {
    const int code = Read();
    if (code != expected)
      Fail(std::string(what) + ": KX_ReadCard returned " + std::to_string(code) + ", text " +
           Text());
  }

 private:
  fs::path folder_;
  std::vector<char> out_;
  kx::os::LibraryHandle handle_ = nullptr;
  ReadCardFn read_ = nullptr;
};

void PlainMode(const fs::path& folder) {
  WriteConfig(folder, "0", 9006);
  WriteReader(folder, 0);
}

void HsmMode(const fs::path& folder, int port) {
  WriteConfig(folder, "1", port);
  WriteReader(folder, -2202);
}

// ---- 1. Plain read beside its floor ----------------------------------------

// What a probing plain read cannot avoid: the test that hsmconfig.ini
// exists, its four values, and loading and unloading the drivers of types 1,
// 2 and 3; with `driver_reads` also the drivers' own basic reads.
class PlainFloor {
 public:
  explicit PlainFloor(const fs::path& folder)
      : config_path_((folder / "").make_preferred().string() + "./hsmconfig.ini") {
    kx::os::SetDriverSearchDirectory((folder / "").make_preferred().string().c_str());
    for (int type = 1; type <= 3; ++type) {
      kx::os::LibraryHandle h = kx::os::LoadDriverLibrary(kx::kDriverBaseNames[type - 1]);
      if (h == nullptr) Fail(std::string("floor: cannot load ") + kx::kDriverBaseNames[type - 1]);
      kx::os::FreeLibraryHandle(h);
    }
  }

  void Run(bool driver_reads) {
    if (!kx::os::PathExists(config_path_.c_str())) Fail("floor: no " + config_path_);
    Value("Server", "HSM");
    Value("Server", "HostName");
    Value("Server", "Port");
    Value("device", "search");
    for (int type = 1; type <= 3; ++type) {
      kx::os::LibraryHandle h = kx::os::LoadDriverLibrary(kx::kDriverBaseNames[type - 1]);
      if (driver_reads) {
        auto read = reinterpret_cast<DriverReadFn>(kx::os::FindSymbol(h, "iReadCardBas"));
        std::memset(buffer_, 0, sizeof buffer_);
        read(3, buffer_);
      }
      kx::os::FreeLibraryHandle(h);
    }
  }

 private:
  void Value(const char* section, const char* key) {
    char value[255] = {0};
    kx::os::ReadProfileString(section, key, "", value, 254, config_path_.c_str());
  }

  std::string config_path_;
  char buffer_[1024];
};

void BenchPlainRead(Library& library, const Options& o) {
  PlainMode(library.folder());
  library.Check(0, "plain read");
  PlainFloor floor(library.folder());
  for (int i = 0; i < 5; ++i) {
    library.Read();
    floor.Run(false);
    floor.Run(true);
  }
  auto read = [&library] { library.Read(); };
  auto bare = [&floor] { floor.Run(false); };
  auto with_reads = [&floor] { floor.Run(true); };
  const int n = WithinLoadBudget(CallsPerBlock(read, 0.15), o.runs * 9);

  std::vector<double> t_read, t_floor, t_floor_reads, ratio, ratio_reads;
  for (int r = 0; r < o.runs; ++r) {
    double a = 0, f = 0, fr = 0;
    if (r % 2 == 0) {
      a = TimeBlock(n, read);
      f = TimeBlock(n, bare);
      fr = TimeBlock(n, with_reads);
    } else {
      fr = TimeBlock(n, with_reads);
      f = TimeBlock(n, bare);
      a = TimeBlock(n, read);
    }
    t_read.push_back(a);
    t_floor.push_back(f);
    t_floor_reads.push_back(fr);
    ratio.push_back(a / f);
    ratio_reads.push_back(a / fr);
  }
  library.Check(0, "plain read after the runs");
  Report("\n[1] plain read, probing, reader on type 3 (%d runs of %d calls)\n", o.runs, n);
  Report("    KX_ReadCard                      us/call  %s\n", Format(Summarize(t_read), 1).c_str());
  Report("    floor: file exists?, 4 profile values, 3 driver loads+unloads\n");
  Report("                                     us/call  %s\n", Format(Summarize(t_floor), 1).c_str());
  Report("    floor and the drivers' own iReadCardBas\n");
  Report("                                     us/call  %s\n",
         Format(Summarize(t_floor_reads), 1).c_str());
  Report("    ratio read / floor                        %s\n",
         Format(Summarize(ratio), 3).c_str());
  Report("    ratio read / floor with driver reads      %s\n", Format(Summarize(ratio_reads), 3).c_str());
  Report("    operator new calls per floor with driver reads  %.1f\n", NewCallsPerCall(n, with_reads));
  Report("    operator new calls per KX_ReadCard        %.1f%s\n", NewCallsPerCall(n, read),
#ifdef _WIN32
         "   (not seen: the DLL has its own C++ runtime)"
#else
         ""
#endif
  );
}

// ---- 0. The library beside its floor, with the null driver ----------------

// A folder whose drivers are the null driver (bench/null_driver.c) in the
// given roles, types 1 to 5, with hsmconfig.ini for the mode.
fs::path NullFolder(const std::string& name, const char* const roles[5]) {
  const fs::path folder = MakeRunFolder(name);
  const fs::path nulls = BinDir() / KX_NULLDRIVERS_REL;
  for (int type = 1; type <= 5; ++type) {
    const std::string file = DriverFile(type);
    fs::remove(folder / file);  // the simulated driver of MakeRunFolder
    fs::copy_file(nulls / (std::string("null_") + roles[type - 1] + KX_NULLDRIVER_SUFFIX),
                  folder / file);
  }
  return folder;
}

// What a read cannot avoid, with drivers that do nothing: the test that
// hsmconfig.ini exists and its four values that a read must know (HSM,
// HostName, Port, search), each read with the profile-string function;
// loading and unloading the drivers it touches by bare name and calling
// them; in the encryption-machine mode one POST over a fresh connection
// (`exchange_`); and with `read_list_` the current user's correction list
// read once: under Windows the registry value with the registry functions
// (the platform's ReadRegistryText), natively the bytes of its file, the
// file that SetCorrectionList writes for `folder`.
class NullFloor {
 public:
  NullFloor(const fs::path& folder, int types, bool two_steps)
      : config_path_((folder / "").make_preferred().string() + "./hsmconfig.ini"),
        list_path_((folder / "config-home" / "Talvenor" / "Jsoncpp" / "uncommon_character").string()),
        types_(types), two_steps_(two_steps) {
    kx::os::SetDriverSearchDirectory((folder / "").make_preferred().string().c_str());
  }

  void Run() {
    if (!kx::os::PathExists(config_path_.c_str())) Fail("floor: no " + config_path_);
    Value("Server", "HSM");
    Value("Server", "HostName");
    Value("Server", "Port");
    Value("device", "search");
    for (int type = 1; type <= types_; ++type) {
      kx::os::LibraryHandle h = kx::os::LoadDriverLibrary(kx::kDriverBaseNames[type - 1]);
      if (h == nullptr) Fail(std::string("floor: cannot load ") + kx::kDriverBaseNames[type - 1]);
      auto read = reinterpret_cast<DriverReadFn>(kx::os::FindSymbol(h, "iReadCardBas"));
      std::memset(buffer_, 0, sizeof buffer_);
      const int code = read(3, buffer_);
      if (two_steps_ && type == types_) {
        if (code == 0) Fail("floor: the two-step driver read the card at once");
        auto step1 = reinterpret_cast<DriverReadFn>(kx::os::FindSymbol(h, "iReadCardBas_HSM_Step1"));
        step1(3, buffer_);
        if (exchange_) exchange_();
        using Step2Fn = int(KX_WINAPI*)(const char*, char*);
        auto step2 = reinterpret_cast<Step2Fn>(kx::os::FindSymbol(h, "iReadCardBas_HSM_Step2"));
        char out[1024];
        std::memset(out, 0, sizeof out);
        step2("x|y|", out);
      }
      kx::os::FreeLibraryHandle(h);
    }
    if (read_list_) ReadList();
  }

  bool read_list_ = false;
  std::function<void()> exchange_;

 private:
  void Value(const char* section, const char* key) {
    char value[255] = {0};
    kx::os::ReadProfileString(section, key, "", value, 254, config_path_.c_str());
  }

  void ReadList() {
#ifdef _WIN32
    g_sink = g_sink + kx::os::ReadRegistryText(1, "Software\\Talvenor\\Jsoncpp",
                                               "uncommon_character").size();
#else
    std::FILE* f = std::fopen(list_path_.c_str(), "rb");
    if (f == nullptr) return;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) g_sink = g_sink + n;
    std::fclose(f);
#endif
  }

  std::string config_path_;
  std::string list_path_;
  int types_;
  bool two_steps_;
  char buffer_[1024];
};

// One row of the table: `runs` runs of `n` calls of the library's read and
// `n` of the floor, call beside call (the order alternating from pair to
// pair), so that what else runs on the machine falls on both alike.
// Microseconds per call in each run.
struct Row {
  std::vector<double> library, floor, ratio, extra;  // extra: library - floor
};

Row Interleaved(int runs, int n, const std::function<void()>& read,
                const std::function<void()>& floor) {
  Row row;
  for (int r = 0; r < runs; ++r) {
    double a = 0, f = 0;
    for (int i = 0; i < n; ++i) {
      if ((r + i) % 2 == 0) {
        a += TimeBlock(1, read);
        f += TimeBlock(1, floor);
      } else {
        f += TimeBlock(1, floor);
        a += TimeBlock(1, read);
      }
    }
    a /= n;
    f /= n;
    row.library.push_back(a);
    row.floor.push_back(f);
    row.ratio.push_back(a / f);
    row.extra.push_back(a - f);
  }
  return row;
}

void ReportRow(const char* name, int runs, int n, const Row& row) {
  const int precision = Summarize(row.library).median > 2000 ? 0 : 1;
  Report("    %-26s library us %s  floor us %s  ratio %s  library-floor us %s  (%d runs of %d)\n",
         name, Format(Summarize(row.library), precision).c_str(),
         Format(Summarize(row.floor), precision).c_str(), Format(Summarize(row.ratio), 3).c_str(),
         Format(Summarize(row.extra), precision).c_str(), runs, n);
}

// Warms the library's read and its floor up, then times them block beside
// block and reports the row.
void ReportBeside(const char* name, int runs, const std::function<void()>& read,
                  const std::function<void()>& bare) {
  for (int i = 0; i < 5; ++i) {
    read();
    bare();
  }
  const int n = CallsPerBlock(read, 0.1);
  ReportRow(name, runs, n, Interleaved(runs, n, read, bare));
}

void BenchNullDrivers(const Options& o) {
  Report("\n[0] the library beside its floor, null drivers (median [min .. max] of runs; goals: plain\n"
         "    <= 1.05, encryption-machine <= 1.10, 10,000 list entries add <= 0.5 ms natively)\n");
  // Plain: types 1 and 2 have no reader, type 3 reads the card.
  {
    const char* const roles[5] = {"no_reader", "no_reader", "card", "no_reader", "no_reader"};
    const fs::path folder = NullFolder("null-plain", roles);
    WriteConfig(folder, "0", 9006);
    Library library(folder);
    library.Check(0, "null plain read");
    NullFloor floor(folder, 3, false);
    auto read = [&library] { library.Read(); };
    auto bare = [&floor] { floor.Run(); };
    ReportBeside("plain, types 1-2 none, 3", o.runs, read, bare);
    library.Check(0, "null plain read after the runs");
    // The same read with a correction list of 0, 10, 1,000 and 10,000
    // entries; the floor then also reads the list's value once, which a read
    // must do, so that library - floor is the cost of applying the entries.
    floor.read_list_ = true;
    for (int entries : {0, 10, 1000, 10000}) {
      const std::vector<std::string> list = CorrectionEntries(entries);
      SetCorrectionList(folder, list);
      // The library keeps each listed character once.
      const size_t distinct = std::set<std::string>(list.begin(), list.end()).size();
      if (kx::ReadCorrectionList().size() != distinct)
        Fail("the correction list does not hold the " + std::to_string(entries) + " entries");
      library.Check(0, "null plain read with a correction list");
      const std::string name = "plain, list of " + std::to_string(entries);
      ReportBeside(name.c_str(), o.runs, read, bare);
    }
    SetCorrectionList(folder, {});
  }
  // Encryption-machine: type 1 has no reader, type 2 makes the two steps.
  if (o.hsm_port != 0) {
    const char* const roles[5] = {"no_reader", "two_step", "no_reader", "no_reader", "no_reader"};
    const fs::path folder = NullFolder("null-hsm", roles);
    WriteConfig(folder, "1", o.hsm_port);
    const std::string endpoint =
        "http://127.0.0.1:" + std::to_string(o.hsm_port) + "/WebServiceTz/services/callBusiness";
    Library library(folder);
    library.Check(0, "null encryption-machine read");
    // The request the library sends for the null driver's first step.
    const std::string request = CaptureRequestBytes(
        RequestFromStep1Record(DriverRecord(folder, 2, "iReadCardBas_HSM_Step1")), endpoint);
    if (request.empty()) Fail("no exchange with the service at " + endpoint);
    RawClient client;
    std::string answer;
    NullFloor floor(folder, 2, true);
    floor.exchange_ = [&] {
      if (!client.Post(endpoint, request, &answer)) Fail("the floor's POST failed");
    };
    floor.Run();
    if (answer.find("RETCODE&gt;1&lt;") == std::string::npos)
      Fail("the floor's exchange got no good answer: " + answer);
    auto read = [&library] { library.Read(); };
    auto bare = [&floor] { floor.Run(); };
    ReportBeside("encryption-machine, 1 none", o.runs, read, bare);
    library.Check(0, "null encryption-machine read after the runs");

    // The same read against a service whose answer is 1, 16 or 60 KB long
    // (HTTP header included): hsmsim's answer with a SOAP Header element the
    // client skips, replayed by a server on a thread of this program, for
    // the library and the floor alike.
    const std::string service_answer = answer;
    const std::function<void()> hsmsim_exchange = floor.exchange_;
    for (int kib : {1, 16, 60}) {
      const std::string padded = PaddedAnswer(service_answer, kib * 1024u);
      if (padded.empty()) Fail("cannot make an answer of " + std::to_string(kib) + " KB");
      FixedAnswerServer server(padded);
      if (server.port() == 0) Fail("no port for the answer server");
      const std::string sized_endpoint = "http://127.0.0.1:" + std::to_string(server.port()) +
                                         "/WebServiceTz/services/callBusiness";
      WriteConfig(folder, "1", server.port());
      floor.exchange_ = [&] {
        if (!client.Post(sized_endpoint, request, &answer) || answer.size() != padded.size())
          Fail("the floor's POST did not get the whole answer of " + std::to_string(kib) + " KB");
      };
      library.Check(0, "encryption-machine read with a longer answer");
      const std::string name = "encryption-machine, " + std::to_string(kib) + " KB";
      ReportBeside(name.c_str(), o.runs, read, bare);
      library.Check(0, "encryption-machine read with a longer answer, after the runs");
    }
    floor.exchange_ = hsmsim_exchange;

    // A refused port: both attempts, against the same floor.
    const int refused = FreePort();
    if (refused == 0) Fail("no free port");
    WriteConfig(folder, "1", refused);
    library.Check(-39972, "nothing listening");
    const bool slow = TimeBlock(1, read) > 1e6;
    const int runs = slow ? o.failure_runs : o.runs;
    std::vector<double> t_refused, t_floor, ratio;
    for (int r = 0; r < runs; ++r) {
      const double a = TimeBlock(slow ? 1 : 5, read);
      const double f = TimeBlock(slow ? 1 : 5, bare);
      t_refused.push_back(a);
      t_floor.push_back(f);
      ratio.push_back(a / f);
    }
    Report("    %-26s library us %s  floor us %s  ratio %s  (%d runs)\n",
           "port refuses (-39972)", Format(Summarize(t_refused), 0).c_str(),
           Format(Summarize(t_floor), 0).c_str(), Format(Summarize(ratio), 2).c_str(), runs);
  }
}

// ---- 1b. Where a plain read's time goes --------------------------------------

// The steps of a plain read one by one, each timed alone: the floor's own
// steps, the simulated driver's work, and what the library adds. The
// library's steps are its own code linked into this program, run on the
// same folder.
void BenchPlainSteps(Library& library, const Options& o, const PieceInputs& inputs) {
  PlainMode(library.folder());
  const std::string dir = (library.folder() / "").make_preferred().string();
  const std::string config_path = dir + "./hsmconfig.ini";
  kx::os::SetDriverSearchDirectory(dir.c_str());
  char buffer[1024];
  struct Step {
    const char* name;
    std::function<void()> fn;
  };
  auto measure = [&o](const Step& step) {
    for (int i = 0; i < 5; ++i) step.fn();
    const int n = CallsPerBlock(step.fn, 0.02);
    std::vector<double> t;
    for (int r = 0; r < o.runs; ++r) t.push_back(TimeBlock(n, step.fn));
    Report("    %-42s us  %s\n", step.name, Format(Summarize(t), 2).c_str());
  };
  Report("\n[1b] the steps of a plain read, each alone (%d runs)\n", o.runs);
  // While no driver is loaded: each load maps the file, each unload unmaps it.
  for (int type = 1; type <= 3; ++type) {
    const std::string name = "floor: load+unload driver type " + std::to_string(type);
    measure(Step{name.c_str(), [type] {
                   kx::os::FreeLibraryHandle(kx::os::LoadDriverLibrary(kx::kDriverBaseNames[type - 1]));
                 }});
  }
  kx::os::LibraryHandle type3 = kx::os::LoadDriverLibrary(kx::kDriverBaseNames[2]);
  auto read3 = reinterpret_cast<DriverReadFn>(kx::os::FindSymbol(type3, "iReadCardBas"));
  kx::os::LibraryHandle type1 = kx::os::LoadDriverLibrary(kx::kDriverBaseNames[0]);
  auto read1 = reinterpret_cast<DriverReadFn>(kx::os::FindSymbol(type1, "iReadCardBas"));
  Json::Value document(Json::objectValue);
  kx::FillCardInfo(inputs.card_record, &document);
  kx::RecordSuccess(&document, kx::kMessagePsamReadOk);
  const std::string line = "127.0.0.1";
  const Step steps[] = {
      {"floor: one profile value (present)", [&] {
         char value[255];
         kx::os::ReadProfileString("Server", "HostName", "", value, 254, config_path.c_str());
       }},
      {"driver: iReadCardBas, no reader (type 1)", [&] { read1(3, buffer); }},
      {"driver: iReadCardBas, card (type 3)", [&] { read3(3, buffer); }},
      {"library: ReadConfiguration (7 values)", [&] {
         kx::KxConfig config;
         kx::ReadConfiguration(dir, &config);
       }},
      {"the 7 values of ReadConfiguration alone", [&] {
         static const char* const kKeys[][2] = {
             {"Server", "HSM"},       {"Server", "HostName"},  {"Server", "Port"},
             {"device", "search"},    {"Server", "Namespace"}, {"Server", "FaultNamespace"},
             {"Server", "Timeout"}};
         char value[255];
         for (const auto& key : kKeys)
           kx::os::ReadProfileString(key[0], key[1], "", value, 254, config_path.c_str());
       }},
      {"its 6 diagnostic lines alone", [&] {
         for (int i = 0; i < 6; ++i) kx::DiagnosticLine(kx::Diagnostics(), kx::DiagnosticStream::Output, line);
       }},
      {"library: one absent profile value", [&] {
         char value[255];
         kx::os::ReadProfileString("Server", "Namespace", "", value, 254, config_path.c_str());
       }},
      {"library: configuration file exists?", [&] { kx::os::PathExists(config_path.c_str()); }},
      {"library: one diagnostic line", [&] { kx::DiagnosticLine(kx::Diagnostics(), kx::DiagnosticStream::Output, line); }},
      {"library: FillCardInfo", [&] {
         Json::Value fresh(Json::objectValue);
         kx::FillCardInfo(inputs.card_record, &fresh);
       }},
      {"library: WriteResultText", [&] { g_sink = g_sink + kx::WriteResultText(document, kx::ReadCorrectionList()).size(); }},
      {"library: correction list (absent)", [&] {
         g_sink = g_sink + kx::os::ReadRegistryText(1, "Software\\Talvenor\\Jsoncpp",
                                                    "uncommon_character").size();
       }},
  };
  for (const Step& step : steps) measure(step);
  kx::os::FreeLibraryHandle(type1);
  kx::os::FreeLibraryHandle(type3);
}

// ---- 2. Encryption-machine read beside its floor -----------------------------

void BenchHsmRead(Library& library, const Options& o, const PieceInputs& inputs) {
  const std::string endpoint =
      "http://127.0.0.1:" + std::to_string(o.hsm_port) + "/WebServiceTz/services/callBusiness";
  const std::string request = CaptureRequestBytes(inputs.request, endpoint);
  if (request.empty()) Fail("no exchange with the service at " + endpoint);
  RawClient client;
  std::string answer;
  if (!client.Post(endpoint, request, &answer) || answer.find(" 200 ") == std::string::npos ||
      answer.find("RETCODE&gt;1&lt;") == std::string::npos)
    Fail("the floor's exchange got no good answer: " + answer);

  const fs::path& folder = library.folder();
  HsmMode(folder, o.hsm_port);
  library.Check(0, "encryption-machine read");

  // The simulated driver's two steps, as the read calls them (its second
  // step checks the result values against its own first step).
  using Step2Fn = int(KX_WINAPI*)(const char*, char*);
  kx::os::SetDriverSearchDirectory((folder / "").make_preferred().string().c_str());
  kx::os::LibraryHandle driver = kx::os::LoadDriverLibrary(kx::kDriverBaseNames[2]);
  auto step1 = reinterpret_cast<DriverReadFn>(kx::os::FindSymbol(driver, "iReadCardBas_HSM_Step1"));
  auto step2 = reinterpret_cast<Step2Fn>(kx::os::FindSymbol(driver, "iReadCardBas_HSM_Step2"));
  const std::string step2_input = kx::ResultValue(inputs.answer_text, "<RESULT1>") + "|" +
                                  kx::ResultValue(inputs.answer_text, "<RESULT2>") + "|";
  char step_buffer[1024];
  auto steps = [&] {
    step1(3, step_buffer);
    if (step2(step2_input.c_str(), step_buffer) != 0) Fail("the driver's second step failed");
  };
  steps();
  // The library's exchange alone, in process (its own code linked here).
  auto exchange = [&] {
    char message[kx::kHsmMessageSize];
    if (kx::HsmServiceExchange(inputs.request, endpoint, kx::HsmServiceOptions(), message) != 0)
      Fail("in-process exchange failed");
  };
  exchange();
  for (int i = 0; i < 5; ++i) {
    library.Read();
    client.Post(endpoint, request, &answer);
  }
  auto hsm_read = [&library] { library.Read(); };
  auto raw = [&] { client.Post(endpoint, request, &answer); };
  // The rest of what the read cannot avoid: the configuration's existence
  // and four values, the three drivers loaded and their basic reads (the
  // third asks for the two steps).
  PlainFloor plain_floor(folder);
  auto plain = [&plain_floor] { plain_floor.Run(true); };
  const int n = WithinLoadBudget(CallsPerBlock(hsm_read, 0.15), o.runs * 6);

  std::vector<double> t_hsm, t_raw, t_plain, t_steps, t_exchange, ratio, ratio_steps;
  for (int r = 0; r < o.runs; ++r) {
    double h = 0, w = 0, p = 0;
    if (r % 2 == 0) {
      h = TimeBlock(n, hsm_read);
      w = TimeBlock(n, raw);
      p = TimeBlock(n, plain);
    } else {
      p = TimeBlock(n, plain);
      w = TimeBlock(n, raw);
      h = TimeBlock(n, hsm_read);
    }
    const double st = TimeBlock(n, steps);
    const double ex = TimeBlock(n, exchange);
    t_hsm.push_back(h);
    t_raw.push_back(w);
    t_plain.push_back(p);
    t_steps.push_back(st);
    t_exchange.push_back(ex);
    ratio.push_back(h / (w + p));
    ratio_steps.push_back(h / (w + p + st));
  }
  kx::os::FreeLibraryHandle(driver);
  HsmMode(folder, o.hsm_port);
  library.Check(0, "encryption-machine read after the runs");
  const double allocations = NewCallsPerCall(n, hsm_read);
  Report("\n[2] encryption-machine read against hsmsim on 127.0.0.1 (%d runs of %d calls)\n", o.runs,
         n);
  Report("    request: %lu bytes in one POST, answer %lu bytes\n",
         static_cast<unsigned long>(request.size()), static_cast<unsigned long>(answer.size()));
  Report("    KX_ReadCard (two steps, exchange)  us/call  %s\n", Format(Summarize(t_hsm), 1).c_str());
  Report("    floor: raw POST, fresh connection  us/call  %s\n", Format(Summarize(t_raw), 1).c_str());
  Report("    floor: exists?, 4 values, 3 drivers and their iReadCardBas\n");
  Report("                                       us/call  %s\n", Format(Summarize(t_plain), 1).c_str());
  Report("    driver's two steps (Step1, Step2)  us/call  %s\n", Format(Summarize(t_steps), 1).c_str());
  Report("    library's exchange alone           us/call  %s\n",
         Format(Summarize(t_exchange), 1).c_str());
  Report("    ratio read / (POST + floor)                %s\n",
         Format(Summarize(ratio), 3).c_str());
  Report("    ratio read / (POST + floor + steps)        %s\n", Format(Summarize(ratio_steps), 3).c_str());
  Report("    operator new calls per KX_ReadCard         %.1f\n", allocations);
}

// ---- 3. The pieces in process --------------------------------------------------

void BenchPiece(const char* name, const Options& o, const std::function<void()>& fn) {
  for (int i = 0; i < 100; ++i) fn();
  const int n = CallsPerBlock(fn, 0.02);
  std::vector<double> t;
  for (int r = 0; r < o.runs; ++r) t.push_back(TimeBlock(n, fn) * 1000.0);
  Report("    %-34s ns/op  %-28s new/op %.1f\n", name, Format(Summarize(t), 0).c_str(),
         NewCallsPerCall(n, fn));
}

void BenchPieces(const Options& o, const PieceInputs& inputs) {
  Report("\n[3] pieces in process (%d runs each)\n", o.runs);
  Json::Value document(Json::objectValue);
  kx::FillCardInfo(inputs.card_record, &document);
  kx::RecordSuccess(&document, kx::kMessagePsamReadOk);
  BenchPiece("WriteResultText (success)", o,
             [&] { g_sink = g_sink + kx::WriteResultText(document, kx::ReadCorrectionList()).size(); });
  BenchPiece("FillCardInfo (fresh document)", o, [&] {
    Json::Value fresh(Json::objectValue);
    kx::FillCardInfo(inputs.card_record, &fresh);
    g_sink = g_sink + fresh.size();
  });
  BenchPiece("BuildRequestText", o,
             [&] { g_sink = g_sink + kx::BuildRequestText(inputs.request).size(); });
  const std::string& answer = inputs.answer_text;
  BenchPiece("answer: RETCODE,RESULT1,2,RETTEXT", o, [&] {
    g_sink = g_sink + kx::TaggedText(answer, "<RETCODE>", "</RETCODE>").size() +
             kx::ResultValue(answer, "<RESULT1>").size() +
             kx::ResultValue(answer, "<RESULT2>").size() +
             kx::TaggedText(answer, "<RETTEXT>", "</RETTEXT>").size();
  });
  BenchPiece("TaggedText <RETCODE>", o,
             [&] { g_sink = g_sink + kx::TaggedText(answer, "<RETCODE>", "</RETCODE>").size(); });
  BenchPiece("ResultValue <RESULT1>", o,
             [&] { g_sink = g_sink + kx::ResultValue(answer, "<RESULT1>").size(); });
  Report("    (text %lu bytes; card record %lu bytes; request text %lu bytes; answer %lu bytes)\n",
         static_cast<unsigned long>(kx::WriteResultText(document, kx::ReadCorrectionList()).size()),
         static_cast<unsigned long>(inputs.card_record.size()),
         static_cast<unsigned long>(kx::BuildRequestText(inputs.request).size()),
         static_cast<unsigned long>(answer.size()));
}

// ---- 4. Failures beside the design's bound ---------------------------------------

void BenchFailures(Library& library, const Options& o) {
  const fs::path& folder = library.folder();
  Report("\n[4] failures of the exchange: time until KX_ReadCard returns "
         "(bound: 2 attempts x 2 s connect = 4 s)\n");
  const int refused_port = FreePort();
  if (refused_port == 0) Fail("no free port");
  HsmMode(folder, refused_port);
  library.Check(-39972, "nothing listening");
  // Where a refused connection is retried until the connect timeout (as
  // Windows does), one call per run and fewer runs.
  auto read = [&library] { library.Read(); };
  const bool slow = TimeBlock(1, read) > 100000.0;
  const int runs = slow ? o.failure_runs : o.runs;
  const int n = slow ? 1 : 10;
  std::vector<double> t;
  for (int r = 0; r < runs; ++r) t.push_back(TimeBlock(n, read) / 1000.0);
  Report("    nothing listening (-39972)         ms/call  %s   (%d runs of %d calls)\n",
         Format(Summarize(t), 2).c_str(), runs, n);

  FullListener listener;
  if (!listener.ok()) {
    Report("    SYN never answered: could not fill a listener's queue\n");
    return;
  }
  HsmMode(folder, listener.port());
  t.clear();
  for (int r = 0; r < o.failure_runs; ++r) {
    const Clock::time_point start = Clock::now();
    const int code = library.Read();
    t.push_back(Seconds(Clock::now() - start));
    if (code != -39972) Fail("SYN never answered: KX_ReadCard returned " + std::to_string(code));
  }
  Report("    SYN never answered (-39972)        s/call   %s   (%d calls; %d connection(s) "
         "fill the queue)\n",
         Format(Summarize(t), 3).c_str(), o.failure_runs, listener.queued());
}

// ---- 4b. Services that hold the caller -------------------------------------------

// The port of `name` in "name=port,name=port"; 0 when it is not there.
int PortOf(const std::string& ports, const std::string& name) {
  const std::string key = name + "=";
  for (size_t at = 0; at < ports.size();) {
    const size_t end = std::min(ports.find(',', at), ports.size());
    if (ports.compare(at, key.size(), key) == 0) return std::atoi(ports.c_str() + at + key.size());
    at = end + 1;
  }
  return 0;
}

// One exchange (kx::HsmServiceExchange) with each service of the scripted
// fault server that holds its caller (tests/hsm/exchange/fault_server.py,
// started by scripts/bench.sh): how long until it returns, beside its bound
// of two attempts, each at most 2 s to connect and the timeout for each wait.
void BenchSlowServices(const Options& o) {
  struct Service {
    const char* name;
    int timeout_seconds;
  };
  const Service services[] = {{"silent", 1}, {"trickle", 2}, {"backlog", 1}};
  Report("\n[4b] services that hold the caller: one exchange until it returns (%d runs)\n",
         o.failure_runs);
  if (o.slow_ports.empty()) {
    Report("    skipped (no --slow-ports)\n");
    return;
  }
  for (const Service& service : services) {
    const int port = PortOf(o.slow_ports, service.name);
    if (port == 0) Fail(std::string("no port of the service ") + service.name);
    const std::string endpoint =
        "http://127.0.0.1:" + std::to_string(port) + "/WebServiceTz/services/callBusiness";
    kx::HsmServiceOptions options;
    options.timeout_seconds = service.timeout_seconds;
    std::vector<double> t;
    int code = 0;
    for (int r = 0; r < o.failure_runs; ++r) {
      char message[kx::kHsmMessageSize] = {0};
      const Clock::time_point start = Clock::now();
      code = kx::HsmServiceExchange(kx::HsmRequest(), endpoint, options, message);
      t.push_back(Seconds(Clock::now() - start));
      if (code == 0) Fail(std::string("the service ") + service.name + " answered");
    }
    Report("    %-8s Timeout %d s  code %3d  s/exchange %s  (bound %d s)\n", service.name,
           service.timeout_seconds, code, Format(Summarize(t), 2).c_str(),
           2 * (2 + service.timeout_seconds));
  }
}

// ---- 5. Peak resident memory ---------------------------------------------------

int RunResident(const Options& o) {
  if (o.rss_mode != "plain" && o.rss_mode != "hsm") Fail("--rss plain or --rss hsm");
  if (o.rss_mode == "hsm" && o.hsm_port == 0) Fail("--rss hsm needs --hsm-port");
  const fs::path folder = MakeRunFolder("rss-" + o.rss_mode);
  if (o.rss_mode == "plain") PlainMode(folder);
  else HsmMode(folder, o.hsm_port);
  const long at_start = PeakResidentKiB();
#ifdef _WIN32
  // Held by the host: the library's own loads and unloads count references
  // (see the note at the top).
  for (int type = 1; type <= 3; ++type)
    kx::os::LoadLibraryAt((folder / DriverFile(type)).make_preferred().string().c_str());
  const char held[] = ", drivers held loaded by the host";
#else
  const char held[] = "";
#endif
  Library library(folder);
  const long loaded = PeakResidentKiB();
  library.Check(0, "first read");
  const long first = PeakResidentKiB();
  for (int i = 1; i < o.reads; ++i) {
    if (library.Read() != 0) Fail("read " + std::to_string(i + 1) + " failed: " + library.Text());
  }
#ifdef _WIN32
  (void)at_start;
  (void)loaded;
  (void)first;
  Report("[5] %-5s reads=%d done%s\n", o.rss_mode.c_str(), o.reads, held);
#else
  Report("[5] %-5s reads=%d  VmHWM KiB: at start %ld, library loaded %ld, after 1 read %ld, "
         "after %d reads %ld (VmRSS now %ld, VmSize %ld)%s\n",
         o.rss_mode.c_str(), o.reads, at_start, loaded, first, o.reads, PeakResidentKiB(),
         ResidentKiB(), AddressSpaceKiB(), held);
#endif
  return 0;
}

// One encryption-machine read against a service whose answer has the given
// size (or never ends): what that read costs in memory is the process's peak
// resident set, which the caller measures (natively also reported here).
int RunAnswerSize(const Options& o) {
  const unsigned long long bytes =
      o.rss_answer == "endless" ? 0 : std::strtoull(o.rss_answer.c_str(), nullptr, 10);
  if (bytes == 0 && o.rss_answer != "endless") Fail("--rss-answer BYTES or --rss-answer endless");
  const fs::path folder = MakeRunFolder("answer-" + o.rss_answer);
  LargeAnswerServer server(bytes);
  if (server.port() == 0) Fail("no port for the answer server");
  HsmMode(folder, server.port());
  Library library(folder);
  const int code = library.Read();
#ifdef _WIN32
  Report("[6] answer %-9s errcode %d\n", o.rss_answer.c_str(), code);
#else
  Report("[6] answer %-9s errcode %d  VmHWM %ld KiB\n", o.rss_answer.c_str(), code,
         PeakResidentKiB());
#endif
  return 0;
}

// ---- 7. Reads for a profiler ----------------------------------------------------

// `reads` reads of the library and then `reads` of its floor, with the null
// drivers of section [0], each batch in a function of its own so that a
// profiler can tell them apart, e.g.
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='*ProfiledLibraryReads*' --toggle-collect='*ProfiledFloorReads*'
//     kx_bench --profile hsm --reads 200 --hsm-port PORT
// No time is taken: the counts come from the profiler.
__attribute__((noinline)) void ProfiledLibraryReads(Library& library, int reads) {
  for (int i = 0; i < reads; ++i) {
    if (library.Read() != 0) Fail("profiled read " + std::to_string(i + 1) + " failed: " + library.Text());
  }
}

__attribute__((noinline)) void ProfiledFloorReads(NullFloor& floor, int reads) {
  for (int i = 0; i < reads; ++i) floor.Run();
}

int RunProfile(const Options& o) {
  const bool hsm = o.profile_mode == "hsm";
  if (!hsm && o.profile_mode != "plain") Fail("--profile plain or --profile hsm");
  if (hsm && o.hsm_port == 0) Fail("--profile hsm needs --hsm-port");
  const char* const plain_roles[5] = {"no_reader", "no_reader", "card", "no_reader", "no_reader"};
  const char* const hsm_roles[5] = {"no_reader", "two_step", "no_reader", "no_reader", "no_reader"};
  const fs::path folder = NullFolder(hsm ? "profile-hsm" : "profile-plain", hsm ? hsm_roles : plain_roles);
  WriteConfig(folder, hsm ? "1" : "0", hsm ? o.hsm_port : 9006);
  Library library(folder);
  library.Check(0, "profiled read");
  NullFloor floor(folder, hsm ? 2 : 3, hsm);
  RawClient client;
  std::string answer;
  if (hsm) {
    const std::string endpoint =
        "http://127.0.0.1:" + std::to_string(o.hsm_port) + "/WebServiceTz/services/callBusiness";
    const std::string request = CaptureRequestBytes(
        RequestFromStep1Record(DriverRecord(folder, 2, "iReadCardBas_HSM_Step1")), endpoint);
    if (request.empty()) Fail("no exchange with the service at " + endpoint);
    floor.exchange_ = [&client, &answer, endpoint, request] {
      if (!client.Post(endpoint, request, &answer)) Fail("the floor's POST failed");
    };
  }
  floor.Run();
  ProfiledLibraryReads(library, o.reads);
  ProfiledFloorReads(floor, o.reads);
  Report("[7] profile %s: %d library reads, %d floor reads\n", o.profile_mode.c_str(), o.reads, o.reads);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = ParseOptions(argc, argv);
  const bool all = o.section == "all";
  g_report = std::fopen(o.out.c_str(),
                       all && o.rss_mode.empty() && o.rss_answer.empty() && o.profile_mode.empty() ? "w" : "a");
  if (g_report == nullptr) Fail("cannot write " + o.out);
  if (!o.rss_mode.empty()) return RunResident(o);
  if (!o.rss_answer.empty()) return RunAnswerSize(o);
  if (!o.profile_mode.empty()) return RunProfile(o);
  if (!all && o.section != "null" && o.section != "plain" && o.section != "breakdown" && o.section != "hsm" &&
      o.section != "pieces" && o.section != "failures" && o.section != "slow")
    Fail("unknown section " + o.section);

  if (all || o.section == "null") Report("kx_bench, build %s\n", kBuildName);
  const fs::path folder = MakeRunFolder("read");
  PlainMode(folder);
  const PieceInputs inputs = LoadPieceInputs(folder);
  Library library(folder);

  if (all || o.section == "null") BenchNullDrivers(o);
  if (all || o.section == "plain") BenchPlainRead(library, o);
  if (all || o.section == "breakdown") BenchPlainSteps(library, o, inputs);
  if (all || o.section == "hsm") {
    if (o.hsm_port != 0) BenchHsmRead(library, o, inputs);
    else Report("\n[2] encryption-machine read: skipped (no --hsm-port)\n");
  }
  if (all || o.section == "pieces") BenchPieces(o, inputs);
  if (all || o.section == "failures") BenchFailures(library, o);
  if (all || o.section == "slow") BenchSlowServices(o);
  std::fclose(g_report);
  return 0;
}
