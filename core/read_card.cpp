#include "core/read_card.h"

#include <cstring>
#include <string>

#include "api/kxcard.h"
#include "config/config_file.h"
#include "core/hsm_read.h"
#include "core/result_document.h"
#include "drivers/card_records.h"
#include "drivers/driver_loader.h"
#include "drivers/driver_names.h"
#include "text/leading_number.h"

namespace kx {
namespace {

// The basic read of the configured choice: probing with "0", otherwise the
// one driver type that the value names.
DriverStatus SelectDriverAndRead(ReadCall* call, int* basic_read) {
  const std::string& search = call->config.search;
  if (search == "0")
    return ProbeReaderDriver(call->library_directory, &call->driver, call->buffer, basic_read);
  DriverStatus loaded =
      LoadReaderDriver(LeadingInt(search), call->library_directory, &call->driver);
  if (loaded.code != 0) return loaded;
  return CallDriver(call->driver, DriverEntry::ReadCardBas, nullptr, call->buffer, basic_read);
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

int ReadCardSteps(ReadCall* call, const char** mode) {
  Json::Value* document = &call->document;
  if (ReadConfiguration(&call->file, &call->config, call->diagnostics) != 0)
    return RecordFixedFailure(document, kOutcomeConfigMissing);
  *mode = ModeText(call->config.hsm);

  int basic_read = 0;
  const DriverStatus selected = SelectDriverAndRead(call, &basic_read);
  if (selected.code == kOutcomeDriverLoadFailed) ReportDriverFailure(call->diagnostics, selected);
  if (selected.code != 0) return RecordFixedFailure(document, selected.code);

  const std::string& hsm = call->config.hsm;
  if (hsm == "0") return RecordBasicRead(document, basic_read, call->buffer);
  if (hsm == "1") {
    if (IsContinuationCode(basic_read)) return ContinueEncryptionMachineRead(call);
    return RecordBasicRead(document, basic_read, call->buffer);
  }
  return RecordFixedFailure(document, kOutcomeBadMode);
}

}  // namespace

int ReadCard(ReadCall* call) {
  // hsmconfig.ini is read once for the whole call.
  OpenCallConfiguration(call);
  const char* mode = "none";  // until the configuration is read
  const int code = ReadCardSteps(call, &mode);
  // A driver that failed to load, or lacks its entry point, answered nothing.
  LogClosingLine(call->diagnostics, "KX_ReadCard", code,
                 code != kOutcomeDriverLoadFailed && call->driver.handle != nullptr
                     ? call->driver.base_name
                     : nullptr,
                 mode);
  return code;
}

int TestConnectCall(ReadCall* call) {
  int first_read = 0;
  const DriverStatus probe =
      ProbeReaderDriver(call->library_directory, &call->driver, call->buffer, &first_read);
  const char* answered = probe.code == 0 ? call->driver.base_name : nullptr;
  UnloadReaderDriver(&call->driver);
  // TestConnect reads only the [Log] section of hsmconfig.ini.
  OpenCallConfiguration(call);
  if (probe.code == kOutcomeDriverLoadFailed) ReportDriverFailure(call->diagnostics, probe);
  LogClosingLine(call->diagnostics, "TestConnect", probe.code, answered, nullptr);
  return probe.code;
}

void ReportDriverFailure(const Diagnostics& diagnostics, const DriverStatus& status) {
  DiagnosticLine(diagnostics, DiagnosticStream::Error, status.console_line);
  if (!status.log_detail.empty()) LogDiagnosticText(diagnostics, status.log_detail.c_str());
}

}  // namespace kx
