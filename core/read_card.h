// The read-card flow behind KX_ReadCard, and TestConnect's probe.
#pragma once

#include "core/read_call.h"
#include "diag/diagnostics.h"
#include "drivers/driver_loader.h"

namespace kx {

// Reads the configuration, selects and loads a driver into the call's
// driver, makes the basic read and records the outcome in the call's
// document. Returns the outcome's code. The driver may still be loaded when
// it returns: the export writes the text first, then lets the call go.
int ReadCard(ReadCall* call);

// TestConnect: probes for the attached reader and reports 0, -998 or -997;
// why a driver did not load goes to the diagnostics.
int TestConnectCall(ReadCall* call);

// A driver that counts as not loaded: its line on the console and in the
// log, and for the log alone the folder searched and the kind of failure.
void ReportDriverFailure(const Diagnostics& diagnostics, const DriverStatus& status);

}  // namespace kx
