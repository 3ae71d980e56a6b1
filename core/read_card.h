// The read-card flow behind KX_ReadCard.
#pragma once

#include <json/value.h>

#include "diag/diagnostics.h"
#include "drivers/driver_loader.h"

namespace kx {

// Reads the configuration, selects and loads a driver into the call's
// `driver`, makes the basic read and records the outcome in the document.
// Returns the outcome's code. The driver may still be loaded when it
// returns: the caller writes the text first, then lets it go.
// `call_number` is the call's sequence number in the diagnostics.
int ReadCard(Json::Value* document, LoadedDriver* driver, unsigned long call_number);

// TestConnect: probes for the attached reader and reports 0, -998 or -997;
// why a driver did not load goes to the diagnostics.
int TestConnectCall(unsigned long call_number);

// A driver that counts as not loaded: its line on the console and in the
// log, and for the log alone the folder searched and the kind of failure.
void ReportDriverFailure(const Diagnostics& diagnostics, const LoadedDriver& driver);

}  // namespace kx
