/*
 * Joins the eight values and a fixed MSGNO into one string.
 */
#include "hsm/hsm_request.h"

namespace kx {

std::string BuildRequestText(const HsmRequest& r) {
  // The CDATA marks are escaped with the rest, so they travel as literal characters.
  return "<![CDATA[<ROOT><AAB301>" + r.qhdm + "</AAB301><AAZ507>" + r.atr +
         "</AAZ507><AFLAG>" + r.alg_mark + "</AFLAG><AAZ501>" + r.card_id_code +
         "</AAZ501><SJS1>" + r.in_divisor + "</SJS1><SJS2>" + r.in_identify_info +
         "</SJS2><SJS3>" + r.out_divisor + "</SJS3><SJS4>" + r.out_identify_info +
         "</SJS4><MSGNO>9013</MSGNO></ROOT>]]>";
}

}  // namespace kx
