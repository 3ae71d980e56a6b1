// What the benchmark programs share: the run folder laid out as a kiosk
// has it, the inputs of the in-process pieces, statistics of repeated runs,
// and the count of operator new calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hsm/hsm_request.h"

namespace kxbench {

namespace fs = std::filesystem;

// ---- operator new calls (alloc_count.cpp) ---------------------------------

// Calls of the replaceable operator new made so far in this process. Counts
// the benchmark program's own code and, natively, the shared libraries that
// use the process's C++ runtime (libkxcard.so, libjsoncpp.so); a Windows DLL
// with its own static C++ runtime is not seen.
std::uint64_t NewCalls();

// ---- Run folder -----------------------------------------------------------

// The folder of the benchmark program.
fs::path BinDir();

// A fresh folder beside the program with the built library (or the file
// that KX_BENCH_LIBRARY names), the five simulated drivers and an empty
// per-user configuration home. Returns it.
fs::path MakeRunFolder(const std::string& name);

// The library file in that folder.
fs::path LibraryIn(const fs::path& folder);

// The file name of the driver of a type (1 to 5) on this platform.
std::string DriverFile(int type);

// Writes hsmconfig.ini (plain mode: hsm "0"; port ignored there).
void WriteConfig(const fs::path& folder, const std::string& hsm, int port);
// Writes simreader.ini: a reader on type 3 only, no log, and the basic
// read's code (0, or -2202 for the two-step read).
void WriteReader(const fs::path& folder, int basic_read_code);

// ---- The per-user correction list ------------------------------------------

// `n` entries for the correction list, each a GBK character whose second
// byte is 0x5C (the characters the list is for), cycling through 32 of them.
std::vector<std::string> CorrectionEntries(int n);

// Makes `entries` (GBK, joined by "|") the current user's correction list,
// or removes the list when there are none: natively the file under the
// per-user configuration home of `folder` (which it points at), under Wine
// the registry value of the prefix, written with the system's `reg` tool.
// Exits the program when the list cannot be set.
void SetCorrectionList(const fs::path& folder, const std::vector<std::string>& entries);

// ---- Inputs of the pieces --------------------------------------------------

struct PieceInputs {
  std::string card_record;   // the simulated reader's card information record
  std::string step1_record;  // its first-step record
  kx::HsmRequest request;    // what the library sends for that record
  std::string answer_text;   // the simulated service's answer to that request
};

// The record that the driver of `type` in `folder` writes from `entry`
// (called with 3); exits the program when the call fails.
std::string DriverRecord(const fs::path& folder, int type, const char* entry);

// The request the library makes from a first-step record.
kx::HsmRequest RequestFromStep1Record(const std::string& record);

// Takes the records from the simulated driver of type 3 in `folder` (with
// the reader file written by WriteReader(folder, 0)) and derives the answer
// the simulated service gives.
PieceInputs LoadPieceInputs(const fs::path& folder);

// ---- Statistics -------------------------------------------------------------

struct Summary {
  double median = 0;
  double min = 0;
  double max = 0;
  double q1 = 0;  // first and third quartile
  double q3 = 0;
};

Summary Summarize(std::vector<double> values);

// "median [min .. max]" with the given precision.
std::string Format(const Summary& s, int precision);

// Peak resident set of this process in KiB (VmHWM), -1 when unknown.
long PeakResidentKiB();
// Current resident set in KiB (VmRSS), -1 when unknown.
long ResidentKiB();
// Current size of the address space in use in KiB (VmSize), -1 when unknown.
long AddressSpaceKiB();

}  // namespace kxbench
