// The two-step read of the encryption-machine mode: the driver's first step,
// the service exchange, the driver's second step.
#pragma once

#include <string>

#include <json/value.h>

#include "config/config_file.h"
#include "diag/diagnostics.h"
#include "drivers/driver_loader.h"

namespace kx {

// A service code made of a code and its base (code - base), never one that
// reads as success: a result that is not negative becomes -base, one below
// the int range INT_MIN.
int ServiceOutcomeCode(long long code, int base);

// Entered with a continuation code of the basic read of `driver`; `buffer`
// is the driver's output buffer as the basic read left it. Records the
// outcome and returns its code; the caller writes the text and unloads the
// driver.
int ContinueEncryptionMachineRead(Json::Value* document, LoadedDriver* driver, char* buffer,
                                  const KxConfig& config, const Diagnostics& diagnostics);

}  // namespace kx
