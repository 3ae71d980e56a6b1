// The bridge's side of a call: each export's call goes to the one reading
// process as a request frame and comes back as the library's own return
// value and result text; when it cannot, a code of the bridge with a result
// text in the library's form.
#pragma once

#include <cstddef>

namespace kx::bridge {

enum class Request { kReadCard, kTestConnect };

// The whole call, under the exports' lock: for a read, `out` (when not null)
// receives the result text, NUL-terminated, as the library writes it.
int ForwardCall(Request request, char* out);

// Ends the reading process, if any (at unload of the bridge).
void EndReadingProcess();

// [Bridge] Deadline in seconds from its text: a decimal number from 1 to
// kMaxDeadlineSeconds; anything else (missing, 0, negative, not a number,
// too large) gives kDefaultDeadlineSeconds.
constexpr unsigned kDefaultDeadlineSeconds = 120;
constexpr unsigned kMaxDeadlineSeconds = 86400;
unsigned ParseDeadlineSeconds(const char* text);

// The result text of a bridge failure, in the library's form:
// {"Message":"<GBK message>","Success":false,"errcode":<code>} and a line
// feed. Written into `out` when it is not null; the text's length.
size_t WriteFailureText(int code, char* out);

// The GBK message of a bridge code; empty for any other code.
const char* FailureMessage(int code);

}  // namespace kx::bridge
