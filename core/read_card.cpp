#include "core/read_card.h"

#include <cstring>

#include "core/hsm_read.h"
#include "api/kxcard.h"
#include "core/lifecycle.h"
#include "core/result_document.h"
#include "config/config_file.h"
#include "drivers/card_records.h"
#include "drivers/driver_loader.h"
#include "platform/platform.h"
#include "drivers/driver_names.h"
#include "text/leading_number.h"

namespace kx {
namespace {

// The basic read of the configured choice: probing with "0", otherwise the
// one driver type that the value names. 0, or the fixed failure code.
int SelectDriverAndRead(const std::string& search, LoadedDriver* driver, char* buffer,
                        int* basic_read) {
  if (search == "0") {
    const int outcome = ProbeReaderDriver(driver, buffer, basic_read);
    return outcome == kProbeFound ? 0 : outcome;
  }
  if (LoadReaderDriver(LeadingInt(search), driver) != 0) return kOutcomeDriverLoadFailed;
  // A driver without iReadCardBas counts as one that did not load.
  if (!CallReadCardBas(*driver, buffer, basic_read)) {
    NoteMissingEntryPoint(driver, "iReadCardBas");
    return kOutcomeDriverLoadFailed;
  }
  return 0;
}

int RecordBasicRead(Json::Value* document, int basic_read, const char* buffer) {
  if (basic_read != 0) return RecordFailure(document, basic_read, DriverText(buffer));
  FillCardInfo(DriverText(buffer), document);
  RecordSuccess(document, kMessagePsamReadOk);
  return 0;
}

// The driver type of a loaded driver's base name, as text; "none" without.
std::string DriverTypeText(const char* base_name) {
  if (base_name != nullptr) {
    for (int type = 1; type <= 5; ++type)
      if (std::strcmp(base_name, kDriverBaseNames[type - 1]) == 0) return std::to_string(type);
  }
  return "none";
}

const char* ModeText(const std::string& hsm) {
  return hsm == "0" ? "plain" : hsm == "1" ? "encryption-machine" : "invalid";
}

// The log's last line of a call: how it ended, which driver type answered,
// the mode and the library's version.
// Without a log it needs no memory; with one that finds none, the log
// misses the line and the outcome stands.
void LogClosingLine(const Diagnostics& diagnostics, const char* call, int code,
                    const char* base_name, const char* mode) noexcept {
  if (diagnostics.log_file.empty()) return;
  try {
    std::string line = std::string(call) + " end: code=" + std::to_string(code) +
                       " driver=" + DriverTypeText(base_name);
    if (mode != nullptr) line += std::string(" mode=") + mode;
    line += " version=" KX_VERSION_STRING;
    LogLine(diagnostics, line);
  } catch (...) {
  }
}

Diagnostics CallDiagnostics(const std::string& library_directory, os::ProfileFile* file,
                            unsigned long call_number) {
  Diagnostics diagnostics = ReadDiagnosticsSettings(library_directory, file);
  diagnostics.call_number = call_number;
  return diagnostics;
}

int ReadCardSteps(Json::Value* document, LoadedDriver* driver, os::ProfileFile* file,
                  const Diagnostics& diagnostics, const char** mode) {
  KxConfig config;
  if (ReadConfiguration(file, &config, diagnostics) != 0)
    return RecordFixedFailure(document, kOutcomeConfigMissing);
  *mode = ModeText(config.hsm);

  // Zeroed, with room for a driver that writes past the contract's size.
  char buffer[kDriverCallBufferSize];
  std::memset(buffer, 0, sizeof buffer);
  int basic_read = 0;
  const int selected = SelectDriverAndRead(config.search, driver, buffer, &basic_read);
  if (selected == kOutcomeDriverLoadFailed) ReportDriverFailure(diagnostics, *driver);
  if (selected != 0) return RecordFixedFailure(document, selected);

  if (config.hsm == "0") return RecordBasicRead(document, basic_read, buffer);
  if (config.hsm == "1") {
    if (IsContinuationCode(basic_read))
      return ContinueEncryptionMachineRead(document, driver, buffer, config, diagnostics);
    return RecordBasicRead(document, basic_read, buffer);
  }
  return RecordFixedFailure(document, kOutcomeBadMode);
}

}  // namespace

int ReadCard(Json::Value* document, LoadedDriver* driver, unsigned long call_number) {
  const std::string library_directory = LibraryDirectory();
  // hsmconfig.ini is read once for the whole call.
  os::ProfileFile file;
  OpenConfiguration(library_directory, &file);
  const Diagnostics diagnostics = CallDiagnostics(library_directory, &file, call_number);
  const char* mode = "none";  // until the configuration is read
  const int code = ReadCardSteps(document, driver, &file, diagnostics, &mode);
  // A driver that failed to load, or lacks its entry point, answered nothing.
  LogClosingLine(diagnostics, "KX_ReadCard", code,
                 code != kOutcomeDriverLoadFailed && driver->handle != nullptr ? driver->base_name
                                                                             : nullptr,
                 mode);
  return code;
}

int TestConnectCall(unsigned long call_number) {
  LoadedDriver failed;
  const char* answered = nullptr;
  const int outcome = RunTestConnect(&failed.failure, &failed.failure_detail, &answered);
  // TestConnect reads only the [Log] section of hsmconfig.ini.
  const std::string library_directory = LibraryDirectory();
  os::ProfileFile file;
  OpenConfiguration(library_directory, &file);
  const Diagnostics diagnostics = CallDiagnostics(library_directory, &file, call_number);
  if (outcome == kOutcomeDriverLoadFailed) ReportDriverFailure(diagnostics, failed);
  LogClosingLine(diagnostics, "TestConnect", outcome, answered, nullptr);
  return outcome;
}

void ReportDriverFailure(const Diagnostics& diagnostics, const LoadedDriver& driver) {
  DiagnosticLine(diagnostics, DiagnosticStream::Error, driver.failure);
  if (!driver.failure_detail.empty())
    LogDiagnosticText(diagnostics, driver.failure_detail.c_str());
}

}  // namespace kx
