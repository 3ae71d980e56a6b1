// The record of one call of an export: made by the export, passed down to
// every step of the call, and let go by the export after the result text is
// written. No step rebuilds a part of it.
#pragma once

#include <string>

#include <json/value.h>

#include "config/config_file.h"
#include "diag/diagnostics.h"
#include "drivers/driver_loader.h"
#include "platform/platform.h"

namespace kx {

struct ReadCall {
  explicit ReadCall(unsigned long call_number);
  ReadCall(const ReadCall&) = delete;
  ReadCall& operator=(const ReadCall&) = delete;

  // The call's driver. First, so that it is unloaded last: the driver's
  // memory outlives everything the call took from it.
  LoadedDriver driver;
  unsigned long number;           // the call's sequence number in the diagnostics
  std::string library_directory;  // hsmconfig.ini and the drivers are there
  os::ProfileFile file;           // hsmconfig.ini, read once for the whole call
  Diagnostics diagnostics;        // from the [Log] section and KXCARD_LOG
  KxConfig config;                // the read's settings, once read
  // Zeroed, with room for a driver that writes past the contract's size: the
  // basic read's and the first step's, and the second step's.
  char buffer[kDriverCallBufferSize] = {};
  char step2_buffer[kDriverCallBufferSize] = {};
  Json::Value document{Json::objectValue};  // the result document
};

// Opens hsmconfig.ini and takes the call's diagnostics settings from it.
void OpenCallConfiguration(ReadCall* call);

}  // namespace kx
