// The caller's message buffer of an exchange: after the call it holds the
// answer text or the failure message of the call's code, NUL-terminated.
#pragma once

#include <string>

namespace kx {

// Size of the caller's message buffer.
constexpr int kHsmMessageSize = 1024;

// The answer text does not fit the message buffer (no runtime code is 1024).
constexpr int kHsmAnswerTooLong = 1024;

// "调用加密机服务失败，请检查本地网络，错误码：" and the code.
std::string ExchangeFailureMessage(int code);

// Writes `text` at the start of `message`, cut at kHsmMessageSize - 1 bytes,
// and a NUL after it.
void CopyToMessage(const std::string& text, char* message);

}  // namespace kx
