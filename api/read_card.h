// The read-card flow behind KX_ReadCard.
#pragma once

#include <json/value.h>

#include "drivers/driver_loader.h"

namespace kx {

// Reads the configuration, selects and loads a driver into the call's
// `driver`, makes the basic read and records the outcome in the document.
// Returns the outcome's code. The driver may still be loaded when it
// returns: the caller writes the text first, then lets it go.
int ReadCard(Json::Value* document, LoadedDriver* driver);

}  // namespace kx
