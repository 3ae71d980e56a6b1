// The two-step read of the encryption-machine mode: the driver's first step,
// the service exchange, the driver's second step.
#pragma once

#include <json/value.h>

#include "core/read_call.h"
#include "hsm/hsm_request.h"

namespace kx {

// The service request from the first step's members of a document.
HsmRequest RequestFromDocument(const Json::Value& document);

// A service code made of a code and its base (code - base), never one that
// reads as success: a result that is not negative becomes -base, one below
// the int range INT_MIN.
int ServiceOutcomeCode(long long code, int base);

// Entered with a continuation code of the basic read of the call's driver;
// the call's buffer is as the basic read left it. Records the outcome in the
// call's document and returns its code; the export writes the text and lets
// the call go.
int ContinueEncryptionMachineRead(ReadCall* call);

}  // namespace kx
