// The answers of the web service and of native messaging: the library's
// result document as UTF-8 JSON (RFC 8259) with the same members and values
// as its GBK text.
#pragma once

#include <string>
#include <vector>

namespace kx::host {

// The library's result text as UTF-8 JSON text of the same document. The
// writer escapes a character's second byte 0x5C as a backslash, unless the
// correction list (`corrections`, the library's entries) took that escape
// away again: both forms decode to the character itself. False when the text
// is not a JSON text of that kind.
bool ResultTextToUtf8(const std::string& text, const std::vector<std::string>& corrections,
                      std::string* utf8);

// {"rc":<rc>,"result":<the document>}, compact; false when the text is not
// a result text.
bool ReadAnswerJson(int rc, const std::string& text,
                    const std::vector<std::string>& corrections, std::string* json);

// {"rc":<rc>}
std::string TestConnectAnswerJson(int rc);

// {"error":"<reason>"}
std::string ErrorJson(const std::string& reason);

}  // namespace kx::host
