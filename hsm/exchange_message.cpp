/*
 * Makes the failure text by appending the decimal code to a fixed prefix, and copies a text into
 * the caller's buffer.
 */
#include "hsm/exchange_message.h"

#include <cstring>
#include <string>

namespace kx {
namespace {

// "调用加密机服务失败，请检查本地网络，错误码："
const char kFailurePrefix[] =
    "\xB5\xF7\xD3\xC3\xBC\xD3\xC3\xDC\xBB\xFA\xB7\xFE\xCE\xF1\xCA\xA7\xB0\xDC\xA3\xAC\xC7\xEB"
    "\xBC\xEC\xB2\xE9\xB1\xBE\xB5\xD8\xCD\xF8\xC2\xE7\xA3\xAC\xB4\xED\xCE\xF3\xC2\xEB\xA3\xBA";

}  // namespace

std::string ExchangeFailureMessage(int code) {
  return kFailurePrefix + std::to_string(code);
}

void CopyToMessage(const std::string& text, char* message) {
  // At most 1023, so the NUL written at message[n] stays inside the 1024 bytes.
  const size_t n = text.size() < kHsmMessageSize - 1 ? text.size() : kHsmMessageSize - 1;
  std::memcpy(message, text.data(), n);
  message[n] = '\0';
}

}  // namespace kx
