// The service's answer text as the encryption-machine flow takes it apart
// (core/hsm_read.cpp): the text comes out of the 1024-byte message buffer,
// the return-code text is read with LeadingInt, the return text goes into
// the failure message, and the two result values (each only when its divisor
// is not empty) make the second step's input. The first input byte chooses
// which divisors are empty; the rest is the message buffer's content.
//
// Checked against independent computations: tagged texts are exactly the
// bytes between the first opening and the first closing tag, result values
// at most 32 bytes right behind the first tag and never past the text,
// LeadingInt agrees with strtol clamped to int.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/hsm_read.h"
#include "hsm/hsm_answer.h"
#include "fuzz/fuzz_check.h"
#include "hsm/hsm_exchange.h"
#include "text/buffer_text.h"
#include "text/leading_number.h"

namespace {

// Position of the first `needle` in `text`, found without std::string::find.
size_t FirstAt(const std::string& text, const char* needle) {
  const size_t n = std::strlen(needle);
  for (size_t i = 0; i + n <= text.size(); ++i)
    if (std::memcmp(text.data() + i, needle, n) == 0) return i;
  return std::string::npos;
}

void CheckTagged(const std::string& answer, const char* open, const char* close) {
  const std::string tagged = kx::TaggedText(answer, open, close);
  const size_t start = FirstAt(answer, open);
  const size_t end = FirstAt(answer, close);
  if (start == std::string::npos || end == std::string::npos ||
      end <= start + std::strlen(open)) {
    FUZZ_CHECK(tagged.empty());
    return;
  }
  const size_t begin = start + std::strlen(open);
  FUZZ_CHECK(tagged.size() == end - begin);
  FUZZ_CHECK(answer.compare(begin, tagged.size(), tagged) == 0);
}

std::string CheckedResult(const std::string& answer, const char* tag, bool divisor_empty) {
  if (divisor_empty) return std::string();  // the flow does not look
  const std::string value = kx::ResultValue(answer, tag);
  FUZZ_CHECK(value.size() <= 32);
  const size_t start = FirstAt(answer, tag);
  if (start == std::string::npos) {
    FUZZ_CHECK(value.empty());
    return value;
  }
  const size_t begin = start + std::strlen(tag);
  const size_t left = answer.size() - begin;
  FUZZ_CHECK(value.size() == (left < 32 ? left : 32));
  FUZZ_CHECK(std::memcmp(answer.data() + begin, value.data(), value.size()) == 0);
  return value;
}

// atoi's reading, from the C library, clamped to int.
int ReferenceLeadingInt(const std::string& text) {
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool in_divisor_empty = (data[0] & 1) != 0;
  const bool out_divisor_empty = (data[0] & 2) != 0;
  ++data;
  --size;

  // The exchange leaves at most 1023 bytes and a NUL in the buffer.
  char message[kx::kHsmMessageSize];
  std::memset(message, 0, sizeof message);
  std::memcpy(message, data, size < sizeof message - 1 ? size : sizeof message - 1);
  const std::string answer = kx::TextInBuffer(message, sizeof message);
  FUZZ_CHECK(answer.size() < sizeof message);

  CheckTagged(answer, "<RETCODE>", "</RETCODE>");
  CheckTagged(answer, "<RETTEXT>", "</RETTEXT>");
  const std::string return_code_text = kx::TaggedText(answer, "<RETCODE>", "</RETCODE>");
  // No NUL can be in the text, so the C library reads all of it.
  FUZZ_CHECK(return_code_text.find('\0') == std::string::npos);
  const int return_code = kx::LeadingInt(return_code_text);
  FUZZ_CHECK(return_code == ReferenceLeadingInt(return_code_text));

  const std::string result1 = CheckedResult(answer, "<RESULT1>", in_divisor_empty);
  const std::string result2 = CheckedResult(answer, "<RESULT2>", out_divisor_empty);
  const std::string step2_input = result1 + "|" + result2 + "|";
  FUZZ_CHECK(step2_input.size() <= 66);
  FUZZ_CHECK(step2_input.find('\0') == std::string::npos);
  return 0;
}
