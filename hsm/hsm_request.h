// The request of the encryption-machine service: eight values of the card's
// first step, sent as one tagged text.
#pragma once

#include <string>

namespace kx {

struct HsmRequest {
  std::string qhdm;               // AAB301
  std::string atr;                // AAZ507
  std::string alg_mark;           // AFLAG
  std::string card_id_code;       // AAZ501
  std::string in_divisor;         // SJS1
  std::string in_identify_info;   // SJS2
  std::string out_divisor;        // SJS3
  std::string out_identify_info;  // SJS4
};

// The tagged request text; the values go in unchanged (no escaping, no
// trimming): the SOAP layer escapes the whole text as character data.
std::string BuildRequestText(const HsmRequest& request);

}  // namespace kx
