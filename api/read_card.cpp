/*
 * Carries one card read from the configuration to a recorded outcome, and gives the connection
 * test its diagnostics. ReadCard opens the configuration, lets SelectDriverAndRead fill a buffer
 * on its own stack, and then chooses by the hsm mode between recording that basic read and going
 * on with the encryption machine. The driver object comes from the caller and is not let go here.
 * Failures of the flow itself become fixed codes in the document, while a driver's own code goes
 * in with the driver's text.
 */
#include "api/read_card.h"

#include <cstring>

#include "api/hsm_read.h"
#include "api/lifecycle.h"
#include "api/result_document.h"
#include "config/config_file.h"
#include "drivers/card_records.h"
#include "drivers/driver_loader.h"
#include "platform/platform.h"
#include "text/leading_number.h"

namespace kx {
namespace {

// The basic read of the configured choice: probing with "0", otherwise the
// one driver type that the value names. 0, or the fixed failure code.
int SelectDriverAndRead(const std::string& search, LoadedDriver* driver, char* buffer,
                        int* basic_read) {
  // Compared as text: only exactly "0" probes, so "00" goes on to LeadingInt as a driver type.
  if (search == "0") {
    const int outcome = ProbeReaderDriver(driver, buffer, basic_read);
    return outcome == kProbeFound ? 0 : outcome;
  }
  if (LoadReaderDriver(LeadingInt(search), driver) != 0) return kOutcomeDriverLoadFailed;
  // A driver without iReadCardBas counts as one that did not load.
  if (!CallReadCardBas(*driver, buffer, basic_read)) {
    // Noted on the driver because ReadCard hands the same object to ReportDriverFailure.
    NoteMissingEntryPoint(driver, "iReadCardBas");
    return kOutcomeDriverLoadFailed;
  }
  // 0 means that a driver made its read, not that a card was read: the driver's own code is in
  // *basic_read.
  return 0;
}

// A nonzero driver code becomes the outcome, with the buffer as its message; on 0 the buffer is
// taken as the card record.
int RecordBasicRead(Json::Value* document, int basic_read, const char* buffer) {
  if (basic_read != 0) return RecordFailure(document, basic_read, DriverText(buffer));
  FillCardInfo(DriverText(buffer), document);
  RecordSuccess(document, kMessagePsamReadOk);
  return 0;
}

Diagnostics CallDiagnostics(const std::string& library_directory, os::ProfileFile* file,
                            unsigned long call_number) {
  Diagnostics diagnostics = ReadDiagnosticsSettings(library_directory, file);
  diagnostics.call_number = call_number;
  return diagnostics;
}

}  // namespace

int ReadCard(Json::Value* document, LoadedDriver* driver, unsigned long call_number) {
  const std::string library_directory = LibraryDirectory();
  // hsmconfig.ini is read once for the whole call.
  os::ProfileFile file;
  OpenConfiguration(library_directory, &file);
  const Diagnostics diagnostics = CallDiagnostics(library_directory, &file, call_number);
  KxConfig config;
  // Diagnostics are made before this step so that reading the configuration can already report
  // through them.
  if (ReadConfiguration(&file, &config, diagnostics) != 0)
    return RecordFixedFailure(document, kOutcomeConfigMissing);

  // Zeroed, with room for a driver that writes past the contract's size.
  char buffer[kDriverCallBufferSize];
  std::memset(buffer, 0, sizeof buffer);
  int basic_read = 0;
  const int selected = SelectDriverAndRead(config.search, driver, buffer, &basic_read);
  // Only a load failure has driver details to report; other selection failures go straight to the
  // document.
  if (selected == kOutcomeDriverLoadFailed) ReportDriverFailure(diagnostics, *driver);
  if (selected != 0) return RecordFixedFailure(document, selected);

  if (config.hsm == "0") return RecordBasicRead(document, basic_read, buffer);
  if (config.hsm == "1") {
    // A code that is no continuation ends just as in mode "0".
    if (IsContinuationCode(basic_read))
      return ContinueEncryptionMachineRead(document, driver, buffer, config, diagnostics);
    return RecordBasicRead(document, basic_read, buffer);
  }
  // The mode is judged after the basic read, so a driver failure is recorded ahead of a bad mode.
  return RecordFixedFailure(document, kOutcomeBadMode);
}

// Has no document: the outcome is only returned. The configuration is opened just for a load
// failure, to learn the diagnostics settings, and `failed` serves to carry the failure texts.
int TestConnectCall(unsigned long call_number) {
  LoadedDriver failed;
  const int outcome = RunTestConnect(&failed.failure, &failed.failure_detail);
  if (outcome == kOutcomeDriverLoadFailed) {
    const std::string library_directory = LibraryDirectory();
    os::ProfileFile file;
    OpenConfiguration(library_directory, &file);
    ReportDriverFailure(CallDiagnostics(library_directory, &file, call_number), failed);
  }
  return outcome;
}

void ReportDriverFailure(const Diagnostics& diagnostics, const LoadedDriver& driver) {
  DiagnosticLine(diagnostics, DiagnosticStream::Error, driver.failure);
  if (!driver.failure_detail.empty())
    LogDiagnosticText(diagnostics, driver.failure_detail.c_str());
}

}  // namespace kx
