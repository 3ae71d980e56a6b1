// hsmsim's reply to the request text of callBusiness_fzyw, apart from SOAP:
// the text is searched for the library's tags and answered with the
// simulated results.
#pragma once

#include <string>

#include "hsm/hsm_request.h"

namespace kx::sim {

// The library's eight request values (here as UTF-8) and the message number.
struct FzywRequest : HsmRequest {
  std::string msgno;  // MSGNO
};

struct FzywAnswer {
  int retcode = -1;     // 1 when the request had the expected form
  std::string reason;   // RETTEXT of a rejected request
  FzywRequest request;  // the values found (complete when retcode is 1)
  std::string text;     // the answer text ("out"), UTF-8
};

// Answers the UTF-8 request text (null: no in0 element in the call).
//
// Expected form: <ROOT>...</ROOT> (text around it, such as the library's
// "<![CDATA[" ... "]]>" wrapper, is ignored) holding AAB301, AAZ507, AFLAG,
// AAZ501, SJS1, SJS2, SJS3, SJS4 and MSGNO in any order, with MSGNO 9013.
// Each value is the text up to its own end tag, so it may hold '<' and '&'.
// The answer is then
//   <ROOT><RETCODE>1</RETCODE><RETTEXT>ok</RETTEXT>
//         <RESULT1>DeriveHsmResult(SJS1, SJS2)</RESULT1>   only if SJS1 is not empty
//         <RESULT2>DeriveHsmResult(SJS3, SJS4)</RESULT2>   only if SJS3 is not empty
//   </ROOT>
// (one line, no spaces between the elements). Otherwise
//   <ROOT><RETCODE>-1</RETCODE><RETTEXT>reason</RETTEXT></ROOT>
// with reason "request text missing", "ROOT missing", "<TAG> missing" or
// "not a 9013 request".
FzywAnswer AnswerFzyw(const std::string* request_text);

}  // namespace kx::sim
