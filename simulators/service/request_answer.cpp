#include "simulators/service/request_answer.h"

#include "simulators/service/hsm_derivation.h"

namespace kx::sim {
namespace {

// The text between <tag> and the next </tag> inside [begin, end) of `text`.
bool FindElement(const std::string& text, size_t begin, size_t end, const char* tag,
                 std::string& value) {
  const std::string open = std::string("<") + tag + ">";
  const std::string close = std::string("</") + tag + ">";
  const size_t start = text.find(open, begin);
  if (start == std::string::npos || start + open.size() > end) return false;
  const size_t stop = text.find(close, start + open.size());
  if (stop == std::string::npos || stop + close.size() > end) return false;
  value = text.substr(start + open.size(), stop - start - open.size());
  return true;
}

FzywAnswer Reject(FzywAnswer answer, const std::string& reason) {
  answer.retcode = -1;
  answer.reason = reason;
  answer.text = "<ROOT><RETCODE>-1</RETCODE><RETTEXT>" + reason + "</RETTEXT></ROOT>";
  return answer;
}

}  // namespace

FzywAnswer AnswerFzyw(const std::string* request_text) {
  FzywAnswer answer;
  if (request_text == nullptr) return Reject(answer, "request text missing");
  const std::string& text = *request_text;

  // ROOT: from the first <ROOT> to the last </ROOT>, so that values may
  // contain anything but their own end tag.
  const size_t root = text.find("<ROOT>");
  const size_t root_end = text.rfind("</ROOT>");
  if (root == std::string::npos || root_end == std::string::npos || root_end < root)
    return Reject(answer, "ROOT missing");
  const size_t begin = root + 6;

  FzywRequest& r = answer.request;
  const struct {
    const char* tag;
    std::string* value;
  } fields[] = {
      {"AAB301", &r.qhdm},       {"AAZ507", &r.atr},
      {"AFLAG", &r.alg_mark},    {"AAZ501", &r.card_id_code},
      {"SJS1", &r.in_divisor},   {"SJS2", &r.in_identify_info},
      {"SJS3", &r.out_divisor},  {"SJS4", &r.out_identify_info},
      {"MSGNO", &r.msgno},
  };
  for (const auto& field : fields) {
    // cppcheck-suppress useStlAlgorithm ; the loop fills each value and names the first missing tag
    if (!FindElement(text, begin, root_end, field.tag, *field.value))
      return Reject(answer, std::string(field.tag) + " missing");
  }
  if (r.msgno != "9013") return Reject(answer, "not a 9013 request");

  answer.retcode = 1;
  answer.text = "<ROOT><RETCODE>1</RETCODE><RETTEXT>ok</RETTEXT>";
  if (!r.in_divisor.empty())
    answer.text += "<RESULT1>" + DeriveHsmResult(r.in_divisor, r.in_identify_info) + "</RESULT1>";
  if (!r.out_divisor.empty())
    answer.text += "<RESULT2>" + DeriveHsmResult(r.out_divisor, r.out_identify_info) + "</RESULT2>";
  answer.text += "</ROOT>";
  return answer;
}

}  // namespace kx::sim
