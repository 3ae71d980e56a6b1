// End-to-end harness: every case gets a fresh folder with a copy of the built
// library, the simulated reader drivers of its choice, its own
// "hsmconfig.ini" and "simreader.ini"; the library is loaded from there the
// way a host loads it, called once, and unloaded.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/bin_dir.h"

namespace kxtest {

namespace fs = std::filesystem;

struct CallResult {
  int code = 0;
  std::string text;    // the bytes written into the host buffer, up to the NUL
  std::string output;  // what the library printed on standard output
  bool loaded = false; // the library and its export were found
};

// Complete drivers; drivers without an entry point; drivers that need a
// library that is not beside them; for type 1 only, a file of the other
// word size.
enum class DriverSet { Complete, WithoutBasicRead, WithoutSecondStep, NeedsLibrary, OtherWordSize };

class Case {
 public:
  explicit Case(const std::string& name);

  // Copies the simulated driver files of these types into the folder.
  Case& Drivers(std::initializer_list<int> types, DriverSet set = DriverSet::Complete);
  // Writes "hsmconfig.ini" (bytes as given).
  Case& Config(const std::string& ini);
  // Writes "simreader.ini": its [reader] section names the log and the types
  // that have a reader; `more` holds further sections.
  Case& Reader(const std::string& types, const std::string& more = "");

  CallResult ReadCard(bool with_buffer = true);
  CallResult TestConnect();

  // Lines of the simulated drivers' log, in order.
  std::vector<std::string> Log() const;
  // True when every driver that was loaded was unloaded again.
  bool DriversBalanced() const;

  const fs::path& dir() const { return dir_; }

 private:
  template <typename Call>
  CallResult Run(Call call);

  fs::path dir_;
};

// The library of a case's folder loaded once and called many times, the way
// a host keeps it loaded; unloaded when this goes.
class Host {
 public:
  explicit Host(const Case& c);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The library and its export were found.
  bool loaded() const { return read_ != nullptr; }
  // One call of KX_ReadCard; the text goes to `text`. Standard output is left
  // alone: callers that make many calls capture it around all of them.
  int ReadCard(std::string* text);

 private:
  void* library_ = nullptr;
  void* read_ = nullptr;
  std::vector<char> buffer_;
};

// The per-user correction list of uncommon characters (GBK bytes); the empty
// text removes it. Registry value on Windows, its file elsewhere.
void SetCorrectionList(const std::string& list);
// Windows only: the registry value with another type (REG_EXPAND_SZ, ...).
void SetCorrectionListOfType(const std::string& list, const char* reg_type);

// A plain-mode configuration with the given "search" value.
std::string PlainConfig(const std::string& search = "0");

// Hex text of bytes, for the drivers' *_hex keys.
std::string Hex(const std::string& bytes);

}  // namespace kxtest
