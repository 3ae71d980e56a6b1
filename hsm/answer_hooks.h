// How the exchange reads an answer, on the runtime's hooks: the status line
// and the headers it trusts, the bound of an answer's size, the namespace of
// a response element that matched nothing, and the code of a Fault.
#pragma once

#include <cstddef>

struct soap;

namespace kx {

// Puts the hooks on the header lines, the status line and the fault record
// in place (the runtime's own header readers are kept and called). The
// context's record (hsm/transport_state.h) must be in place; the URI must
// outlive the exchange.
void InstallAnswerHooks(struct soap* context, const char* target_namespace);

// The most bytes of the answer (HTTP header and body, with its chunk
// framing) that the attempt receives: 64 KiB, or 1 MiB for a status of 400
// or 500 (a Fault, whose detail may hold a whole stack trace); until the
// status line is read, the larger.
size_t AnswerBoundSoFar(struct soap* context);

// The statuses whose answer body the runtime reads as a SOAP message; any
// other status is the attempt's code before the body is looked at.
bool ReadsSoapBody(int status);

// The runtime's codes of a SOAP Fault.
bool IsFaultCode(int code);

// The code of a SOAP Fault the service sent, from its faultcode as the
// runtime read it. The runtime writes a faultcode's prefix as the prefix of
// the namespace table's entry for its URI, so a code in the envelope
// namespace (SOAP 1.1 or 1.2, whatever prefix the answer chose) stands there
// as "SOAP-ENV:<name>" (`envelope_prefix` is that entry's prefix). The
// runtime's own comparison looks that prefix up among the answer's
// declarations and fails for an answer that names the envelope namespace
// otherwise.
int FaultCodeOf(const char* faultcode, const char* envelope_prefix);

}  // namespace kx
