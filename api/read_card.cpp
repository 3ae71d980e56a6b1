#include "api/read_card.h"

#include <cstring>

#include "api/hsm_read.h"
#include "api/lifecycle.h"
#include "api/result_document.h"
#include "config/config_file.h"
#include "drivers/card_records.h"
#include "drivers/driver_loader.h"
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

Diagnostics CallDiagnostics(const std::string& library_directory, unsigned long call_number) {
  Diagnostics diagnostics = ReadDiagnosticsSettings(library_directory);
  diagnostics.call_number = call_number;
  return diagnostics;
}

}  // namespace

int ReadCard(Json::Value* document, LoadedDriver* driver, unsigned long call_number) {
  const std::string library_directory = LibraryDirectory();
  const Diagnostics diagnostics = CallDiagnostics(library_directory, call_number);
  KxConfig config;
  if (ReadConfiguration(library_directory, &config, diagnostics) != 0)
    return RecordFixedFailure(document, kOutcomeConfigMissing);

  char buffer[kDriverBufferSize];
  std::memset(buffer, 0, sizeof buffer);
  int basic_read = 0;
  const int selected = SelectDriverAndRead(config.search, driver, buffer, &basic_read);
  if (selected == kOutcomeDriverLoadFailed)
    DiagnosticLine(diagnostics, DiagnosticStream::Error, driver->failure);
  if (selected != 0) return RecordFixedFailure(document, selected);

  if (config.hsm == "0") return RecordBasicRead(document, basic_read, buffer);
  if (config.hsm == "1") {
    if (IsContinuationCode(basic_read))
      return ContinueEncryptionMachineRead(document, driver, buffer, config, diagnostics);
    return RecordBasicRead(document, basic_read, buffer);
  }
  return RecordFixedFailure(document, kOutcomeBadMode);
}

int TestConnectCall(unsigned long call_number) {
  std::string failure;
  const int outcome = RunTestConnect(&failure);
  if (outcome == kOutcomeDriverLoadFailed)
    DiagnosticLine(CallDiagnostics(LibraryDirectory(), call_number), DiagnosticStream::Error,
                   failure);
  return outcome;
}

}  // namespace kx
