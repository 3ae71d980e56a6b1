/*
 * Prints a plain-text report to standard output and carries on after a negative finding, so that
 * one run covers every section. Diagnose first settles the library's path and cuts the folder from
 * it; the configuration and driver sections work from that folder. The configuration read there is
 * handed on to the service section, which runs only when the file was found and HSM is "1". Texts
 * become UTF-8 by two routes: Shown for GBK values, SystemText for paths and system messages.
 * Drivers are loaded and their basic read is called, so a run does more than look at files.
 */
#include "hosts/kxread/diagnose.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/correction_list.h"
#include "api/kxcard.h"
#include "config/config_file.h"
#include "drivers/driver_contract.h"
#include "drivers/driver_names.h"
#include "platform/platform.h"
#include "text/ansi_wide.h"
#include "text/leading_number.h"

namespace kxread {
namespace {

// Files larger than this are not read whole (no library or driver is).
constexpr long long kLargestFileRead = 256LL * 1024 * 1024;

void Line(const std::string& text) { std::printf("%s\n", text.c_str()); }

// Texts of the configuration and the correction list are GBK; the report is
// UTF-8.
std::string Shown(const std::string& gbk) { return kx::GbkToUtf8(gbk); }

// The system's own texts (paths, error messages) in UTF-8: on Windows they
// are in the ANSI code page; elsewhere they are shown as they come.
std::string SystemText(const std::string& text) {
#if defined(_WIN32)
  const std::wstring wide = kx::AnsiToWide(text);
  const int length = static_cast<int>(wide.size());
  // The first call has no buffer and only measures; the second fills a string of exactly that
  // size. Since the length is passed explicitly, no terminator is counted. A size of 0 or less
  // leaves the string empty.
  const int size = kx::os::WideToMultiByte(kx::os::Charset::Utf8, wide.data(), length, nullptr, 0);
  std::string utf8(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) kx::os::WideToMultiByte(kx::os::Charset::Utf8, wide.data(), length, &utf8[0], size);
  return utf8;
#else
  return text;
#endif
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Little-endian value at a byte offset, or 0 when it would run past the end of the string. The
// casts keep bytes from 0x80 up from being sign-extended: the bytes 64 86 give 0x8664.
unsigned Le16(const std::string& b, size_t at) {
  return at + 2 <= b.size() ? static_cast<unsigned char>(b[at]) |
                                  static_cast<unsigned char>(b[at + 1]) << 8
                            : 0;
}

// Checks room for all four bytes before joining the two halves, low half first, so a value cut off
// by the end of the file gives 0 and not just its lower half.
unsigned long Le32(const std::string& b, size_t at) {
  return at + 4 <= b.size() ? Le16(b, at) | static_cast<unsigned long>(Le16(b, at + 2)) << 16 : 0;
}

// What kind of binary the file is, from its header: the format, the width
// and the processor.
std::string BinaryKind(const std::string& b) {
  if (b.size() >= 64 && b.compare(0, 2, "MZ") == 0) {
    const unsigned long pe = Le32(b, 0x3c);
    // The offset at 0x3c comes from the file and may point anywhere, so six bytes must fit there:
    // four of signature and two of machine type, read at pe + 4. The explicit length 4 keeps the
    // two zero bytes in the compared string.
    if (pe + 6 > b.size() || b.compare(pe, 4, std::string("PE\0\0", 4)) != 0)
      return "MZ file without a PE header";
    switch (Le16(b, pe + 4)) {
      case 0x14c: return "PE, 32-bit x86";
      case 0x8664: return "PE, 64-bit x86-64";
      case 0xaa64: return "PE, 64-bit ARM64";
      default: return "PE, machine " + std::to_string(Le16(b, pe + 4));
    }
  }
  // The literal is split because the compiler would take the E after \x7f as one more hex digit.
  // Byte 4 gives the width, and the machine number at offset 18 needs the 20 bytes checked here.
  if (b.size() >= 20 && b.compare(0, 4, "\x7f" "ELF") == 0) {
    const std::string width = b[4] == 1 ? "32-bit" : b[4] == 2 ? "64-bit" : "unknown width";
    switch (Le16(b, 18)) {
      case 3: return "ELF, " + width + " x86";
      case 62: return "ELF, " + width + " x86-64";
      case 183: return "ELF, " + width + " AArch64";
      default: return "ELF, " + width + ", machine " + std::to_string(Le16(b, 18));
    }
  }
  return "not a library this system loads";
}

// The version that the library's "what" string carries; empty without one.
std::string VersionMark(const std::string& b) {
  static const char kMark[] = "@(#)kxcard ";
  const size_t at = b.find(kMark);
  if (at == std::string::npos) return std::string();
  std::string version;
  // sizeof counts the literal's terminating zero, hence the - 1: the mark has 11 characters and
  // the version starts right after them. Copying stops at the first character outside the set,
  // such as a zero byte, or after 32 characters.
  for (size_t i = at + sizeof kMark - 1; i < b.size() && version.size() < 32; ++i) {
    const char c = b[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
          c == '.' || c == '-' || c == '+'))
      break;
    version += c;
  }
  return version;
}

// "<size> bytes, SHA-256 <hex>[, file version <v>]", and the binary's kind.
void FileFacts(const std::string& path, const std::string& indent, std::string* bytes) {
  const long long size = kx::os::FileSize(path.c_str());
  std::string facts = std::to_string(size) + " bytes";
  std::string sha;
  facts += kx::os::FileSha256(path.c_str(), &sha) ? ", SHA-256 " + sha : ", SHA-256 unavailable";
  const std::string version = kx::os::FileVersionText(path.c_str());
  if (!version.empty()) facts += ", file version " + version;
  Line(indent + "file: " + facts);
  // The bytes go back to the caller so that ReportLibrary can search them for the version mark
  // without reading the file a second time.
  if (size <= kLargestFileRead) *bytes = FileBytes(path);
  Line(indent + "binary: " + BinaryKind(*bytes));
}

// The width of this process, not of the library. A process cannot load a library of the other
// width, so comparing this with the "binary" line can explain a failed load.
const char* kReportedBits = sizeof(void*) == 8 ? "64-bit" : "32-bit";

void ReportLibrary(const std::string& path, const void* library, const std::string& load_failure) {
  Line(std::string("kxread ") + KX_VERSION_STRING + " (" + kReportedBits + " process)");
  Line("library: " + SystemText(path));
  if (!kx::os::PathExists(path.c_str())) {
    Line("  file: not there");
  } else {
    std::string bytes;
    FileFacts(path, "  ", &bytes);
    const std::string version = VersionMark(bytes);
    Line("  version: " + (version.empty() ? std::string("not found in the file") : version));
  }
  Line(library != nullptr ? "  loads: yes" : "  loads: no: " + SystemText(load_failure));
}

void ReportConfiguration(const std::string& folder, kx::KxConfig* config, bool* found) {
  const std::string path = kx::ConfigurationPath(folder);
  kx::Diagnostics quiet;
  // Console lines are switched off for this read so that they do not mix with the report.
  quiet.console = false;
  *found = kx::ReadConfiguration(folder, config, quiet) == 0;
  Line("hsmconfig.ini: " + SystemText(path) + (*found ? " (found)" : " (not found: the library answers -999)"));
  if (*found) {
    Line("  [Server] HSM=" + Shown(config->hsm));
    Line("  [Server] HostName=" + Shown(config->host));
    Line("  [Server] Port=" + Shown(config->port));
    Line("  endpoint URL=" + Shown(config->endpoint));
    Line("  [device] search=" + Shown(config->search));
    // From here on a setting is listed only when it is set; the five above are printed even when
    // empty, so that a blank value is noticed.
    if (!config->target_namespace.empty())
      Line("  [Server] Namespace=" + Shown(config->target_namespace));
    if (!config->fault_namespace.empty())
      Line("  [Server] FaultNamespace=" + Shown(config->fault_namespace));
    if (config->timeout_seconds > 0)
      Line("  [Server] Timeout=" + std::to_string(config->timeout_seconds));
  }
  const kx::Diagnostics log = kx::ReadDiagnosticsSettings(folder);
  // Read only for the "(from KXCARD_LOG)" note; the log file shown comes from the settings read
  // above.
  const std::string variable = kx::os::EnvironmentText("KXCARD_LOG");
  Line("log: " + (log.log_file.empty() ? std::string("none") : Shown(log.log_file)) +
       (variable.empty() ? "" : " (from KXCARD_LOG)") +
       (log.console ? ", console lines on" : ", console lines off"));
}

void ReportDriver(int type, const std::string& folder) {
  // Types count from 1 and the name table from 0, so type 1 takes entry 0 and a type below 1 must
  // not be passed. The name is appended to the folder as is, which therefore has to end with its
  // separator.
  const std::string name = std::string(kx::kDriverBaseNames[type - 1]) + kx::os::kLibrarySuffix;
  const std::string path = folder + name;
  Line("driver type " + std::to_string(type) + ": " + name);
  if (!kx::os::PathExists(path.c_str())) {
    Line("  file: not in the library folder");
    return;
  }
  std::string bytes;
  FileFacts(path, "  ", &bytes);
  std::string failure;
  kx::os::LibraryHandle driver = kx::os::LoadLibraryAt(path.c_str(), &failure);
  if (driver == nullptr) {
    Line("  loads: no: " + SystemText(failure));
    return;
  }
  Line("  loads: yes");
  std::string entries;
  for (const char* entry : {"iReadCardBas", "iReadCardBas_HSM_Step1", "iReadCardBas_HSM_Step2"})
    entries += std::string(entries.empty() ? "" : ", ") + entry +
               (kx::os::FindSymbol(driver, entry) != nullptr ? "" : " (missing)");
  Line("  entry points: " + entries);
  // Only this entry is called; the two HSM steps are just looked up for the list above.
  auto read = reinterpret_cast<kx::ReadCardBasFn>(kx::os::FindSymbol(driver, "iReadCardBas"));
  if (read != nullptr) {
    // Only the code goes into the report; the record is wiped.
    std::vector<char> buffer(kx::kDriverBufferSize, '\0');
    const int code = read(kx::kDriverReadArgument, buffer.data());
    std::memset(buffer.data(), 0, buffer.size());
    Line("  iReadCardBas answers " + std::to_string(code) +
         (code == kx::kDriverNoReader ? " (no reader of this type)" : ""));
  }
  // Has to come after the call, since the function pointer leads into the driver. The early
  // returns above happen before a driver is loaded, so they leave no handle open.
  kx::os::FreeLibraryHandle(driver);
}

void ReportCorrectionList() {
  const std::vector<std::string> entries = kx::ReadCorrectionList();
  std::string shown;
  for (const std::string& entry : entries) shown += " " + Shown(entry);
  Line("correction list: " + std::to_string(entries.size()) + " entries" +
       (entries.empty() ? "" : ":" + shown));
}

void ReportService(const kx::KxConfig& config) {
  const std::string where = Shown(config.host) + ":" + Shown(config.port);
  unsigned char address[4];
  // An empty host is caught before the resolver is asked and gets the same message as a name that
  // does not resolve.
  if (config.host.empty() || !kx::os::ResolveIpv4(config.host.c_str(), address)) {
    Line("service " + where + ": the host name does not resolve");
    return;
  }
  kx::os::TcpConnectSettings settings;
  settings.timeout_seconds = 3;
  const kx::os::TcpConnectResult result =
      kx::os::ConnectTcp(address, kx::LeadingInt(config.port), settings);
  // The socket is closed at once and nothing is sent: this shows that the port can be reached, not
  // that the service behind it works.
  if (result.stage == kx::os::TcpConnectStage::Connected) {
    kx::os::CloseSocket(result.socket);
    Line("service " + where + ": the port accepts a connection");
    return;
  }
  // A timeout gets its own text with the limit in seconds; for the other failures the system's
  // text for the error code is used.
  char reason[256] = {0};
  if (result.stage == kx::os::TcpConnectStage::Timeout)
    std::snprintf(reason, sizeof reason, "no answer within %d seconds", settings.timeout_seconds);
  else
    kx::os::SocketErrorText(result.error, reason, sizeof reason);
  Line("service " + where + ": no connection: " + SystemText(reason));
}

}  // namespace

void Diagnose(const std::string& library_path, void* library, const std::string& load_failure) {
  // The folder as the library names it once loaded, else as given.
  std::string path = library_path;
  if (library != nullptr) {
    // Asks which module holds the export, because a path without a folder does not tell where the
    // loader found the file. If no path comes back, the given one stays.
    const std::string loaded = kx::os::ModulePathOf(kx::os::FindSymbol(library, "KX_ReadCard"));
    if (!loaded.empty()) path = loaded;
  }
  ReportLibrary(path, library, load_failure);
  const size_t cut = path.find_last_of(kx::os::kPathSeparator);
  // Keeps the separator, so "/opt/kx/libkxcard.so" gives "/opt/kx/" and file names can be appended
  // directly. A path without a separator gives an empty folder, which makes the driver paths
  // relative.
  const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  Line("library folder: " + SystemText(folder));
  kx::KxConfig config;
  bool found = false;
  ReportConfiguration(folder, &config, &found);
  for (int type = 1; type <= 5; ++type) ReportDriver(type, folder);
  ReportCorrectionList();
  if (found && config.hsm == "1") ReportService(config);
  else Line("service: not used (not the encryption-machine mode)");
  std::fflush(stdout);
}

}  // namespace kxread
