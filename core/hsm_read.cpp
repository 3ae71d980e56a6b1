/*
 * Carries out the encryption-machine part of a card read: the driver's first step, an exchange
 * with the service, then the driver's second step with the service's results. The call's JSON
 * document links the stages: the first step's text fills it, the request is built from it, and the
 * card data and the outcome are recorded in it. A stage runs only when the one before it
 * succeeded; otherwise the failure is recorded and the call returns at once.
 */
#include "core/hsm_read.h"

#include <climits>
#include <cstring>

#include "core/read_card.h"
#include "core/result_document.h"
#include "drivers/card_records.h"
#include "drivers/driver_loader.h"
#include "hsm/hsm_answer.h"
#include "hsm/hsm_exchange.h"
#include "text/buffer_text.h"
#include "text/leading_number.h"

namespace kx {
namespace {

// "加密机读卡流程请求加密机服务失败，"
const char kServiceRequestFailed[] =
    "\xBC\xD3\xC3\xDC\xBB\xFA\xB6\xC1\xBF\xA8\xC1\xF7\xB3\xCC\xC7\xEB\xC7\xF3\xBC\xD3\xC3\xDC"
    "\xBB\xFA\xB7\xFE\xCE\xF1\xCA\xA7\xB0\xDC\xA3\xAC";
// "加密机读卡流程加密机服务返回数据错误，错误码："
const char kServiceDataError[] =
    "\xBC\xD3\xC3\xDC\xBB\xFA\xB6\xC1\xBF\xA8\xC1\xF7\xB3\xCC\xBC\xD3\xC3\xDC\xBB\xFA\xB7\xFE"
    "\xCE\xF1\xB7\xB5\xBB\xD8\xCA\xFD\xBE\xDD\xB4\xED\xCE\xF3\xA3\xAC\xB4\xED\xCE\xF3\xC2\xEB"
    "\xA3\xBA";
// "错误信息："
const char kErrorText[] = "\xB4\xED\xCE\xF3\xD0\xC5\xCF\xA2\xA3\xBA";
// "加密机读卡Step2失败，"
const char kStep2Failed[] = "\xBC\xD3\xC3\xDC\xBB\xFA\xB6\xC1\xBF\xA8Step2\xCA\xA7\xB0\xDC\xA3\xAC";

// Empty texts and a timeout of 0 mean "not configured" and leave the defaults of
// HsmServiceOptions. The options keep a pointer to diagnostics, which must outlive them.
HsmServiceOptions OptionsFromConfig(const KxConfig& config, const Diagnostics& diagnostics) {
  HsmServiceOptions options;
  options.diagnostics = &diagnostics;
  if (!config.target_namespace.empty()) options.target_namespace = config.target_namespace;
  if (!config.fault_namespace.empty()) options.fault_namespace = config.fault_namespace;
  if (config.timeout_seconds > 0) options.timeout_seconds = config.timeout_seconds;
  return options;
}

}  // namespace

// A member missing from the document becomes an empty string; the const lookup adds nothing to it.
HsmRequest RequestFromDocument(const Json::Value& document) {
  HsmRequest request;
  request.qhdm = document["QHDM"].asString();
  request.atr = document["ATR"].asString();
  request.alg_mark = document["ALGMark"].asString();
  request.card_id_code = document["CardIDCode"].asString();
  request.in_divisor = document["InDivisor"].asString();
  request.in_identify_info = document["InIdentifyInfo"].asString();
  request.out_divisor = document["OutDivisor"].asString();
  request.out_identify_info = document["OutIdentifyInfo"].asString();
  return request;
}

// Keeps the outcome negative, so that no service code can pass for success: with base 40000, code
// 500 gives -39500, while 45000 would give 5000 and becomes -40000. The subtraction is done in
// long long, and a result below INT_MIN is clamped to it.
int ServiceOutcomeCode(long long code, int base) {
  const long long value = code - base;
  if (value >= 0) return -base;
  return value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

int ContinueEncryptionMachineRead(ReadCall* call) {
  Json::Value* document = &call->document;
  const KxConfig& config = call->config;
  const Diagnostics& diagnostics = call->diagnostics;
  const auto print = [&diagnostics](const std::string& line) {
    DiagnosticLine(diagnostics, DiagnosticStream::Output, line);
  };
  const auto not_loaded = [&](const DriverStatus& status) {
    ReportDriverFailure(diagnostics, status);
    return RecordFixedFailure(document, kOutcomeDriverLoadFailed);
  };

  // First step, on the buffer as the basic read left it.
  int step1 = 0;
  const DriverStatus first =
      CallDriver(call->driver, DriverEntry::Step1, nullptr, call->buffer, &step1);
  // Two separate checks: the status says whether the entry point could be called, step1 what the
  // driver answered.
  if (first.code != 0) return not_loaded(first);
  if (step1 != 0) return RecordFailure(document, step1, DriverText(call->buffer));
  FillStep1Info(DriverText(call->buffer), document);

  // A driver that could not finish the read is refused before the service
  // does its work for it.
  const DriverStatus has_step2 = CheckEntryPoint(call->driver, DriverEntry::Step2);
  if (has_step2.code != 0) return not_loaded(has_step2);

  // The exchange with the service.
  const HsmRequest request = RequestFromDocument(*document);
  // Zeroed first, so that the text is empty if the exchange writes nothing.
  char message[kHsmMessageSize];
  std::memset(message, 0, sizeof message);
  const int exchange = HsmServiceExchange(request, config.endpoint, OptionsFromConfig(config, diagnostics), message);
  const std::string answer = TextInBuffer(message, sizeof message);
  print(std::to_string(exchange));
  print(answer);
  if (exchange != 0)
    return RecordFailure(document, ServiceOutcomeCode(exchange, kServiceRequestBase),
                         kServiceRequestFailed + answer);

  // The service's verdict.
  const std::string return_code_text = TaggedText(answer, "<RETCODE>", "</RETCODE>");
  print(return_code_text);
  const int return_code = LeadingInt(return_code_text);
  if (return_code != 1) {
    const std::string return_text = TaggedText(answer, "<RETTEXT>", "</RETTEXT>");
    return RecordFailure(document, ServiceOutcomeCode(return_code, kServiceDataBase),
                         kServiceDataError + return_code_text + kErrorText + return_text);
  }

  // A result counts only if the first step supplied its divisor; otherwise it stays empty,
  // whatever the service sent.
  const std::string result1 = request.in_divisor.empty() ? "" : ResultValue(answer, "<RESULT1>");
  const std::string result2 = request.out_divisor.empty() ? "" : ResultValue(answer, "<RESULT2>");
  print(result1);
  print(result2);
  print(TaggedText(answer, "<RETTEXT>", "</RETTEXT>"));

  // Second step, with the two result values.
  const std::string input = result1 + "|" + result2 + "|";
  int step2 = 0;
  const DriverStatus second =
      CallDriver(call->driver, DriverEntry::Step2, input.c_str(), call->step2_buffer, &step2);
  if (second.code != 0) return not_loaded(second);
  if (step2 != 0)
    return RecordFailure(document, step2, kStep2Failed + DriverText(call->step2_buffer));

  // Reached only after both steps and the service succeeded.
  FillCardInfo(DriverText(call->step2_buffer), document);
  RecordSuccess(document, kMessageHsmReadOk);
  return 0;
}

}  // namespace kx
