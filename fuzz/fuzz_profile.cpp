// "hsmconfig.ini" content through the POSIX profile-string reader and the
// configuration reading on top of it. The input is written to one file of
// this process (rewritten at each run); the library's keys are read with the
// size it uses (254) and with others (1, 2, 3, 17 and one larger than the
// file), into buffers with guard bytes behind the size given.
//
// Checked: the value is NUL-terminated within the size, the return value is
// its length, nothing is written past the size, a smaller size gives the
// start of the larger one's value (cut before a double-byte character that
// does not fit), and ReadConfiguration keeps the values the reader gives
// for size 254.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "fuzz/fuzz_check.h"
#include "platform/platform.h"

namespace {

constexpr size_t kGuardBytes = 32;
constexpr char kGuard = '\x5A';

std::string g_folder;  // ends with '/'
std::string g_path;    // the folder's hsmconfig.ini, as the library names it

struct Key {
  const char* section;
  const char* key;
};
const Key kKeys[] = {
    {"Server", "HSM"},       {"Server", "HostName"}, {"Server", "Port"},
    {"device", "search"},    {"Server", "Timeout"},  {"Server", "Namespace"},
    {"Server", "FaultNamespace"},
};

std::string Read(const Key& k, const char* default_value, unsigned size) {
  std::vector<char> buffer(size + kGuardBytes, kGuard);
  const unsigned n =
      kx::os::ReadProfileString(k.section, k.key, default_value, buffer.data(), size, g_path.c_str());
  for (size_t i = size; i < buffer.size(); ++i) FUZZ_CHECK(buffer[i] == kGuard);
  const void* nul = std::memchr(buffer.data(), '\0', size);
  FUZZ_CHECK(nul != nullptr);
  const size_t length = static_cast<size_t>(static_cast<const char*>(nul) - buffer.data());
  FUZZ_CHECK(n == length);
  FUZZ_CHECK(n <= size - 1);
  return std::string(buffer.data(), length);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string folder = (std::filesystem::temp_directory_path() / "kxcard-fuzz-XXXXXX").string();
  if (mkdtemp(&folder[0]) == nullptr) std::abort();
  g_folder = folder + "/";
  g_path = kx::ConfigurationPath(g_folder);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(g_path.c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
  std::fclose(file);

  const unsigned large = static_cast<unsigned>(size) + 8;
  std::vector<std::string> values;
  for (const Key& k : kKeys) {
    const std::string whole = Read(k, "", large);
    // A smaller size gives the start of the value: size - 1 bytes, or one
    // less where the cut would split a double-byte character.
    for (unsigned s : {1u, 2u, 3u, 17u, 254u}) {
      const std::string part = Read(k, "", s);
      FUZZ_CHECK(whole.compare(0, part.size(), part) == 0);
      FUZZ_CHECK(part.size() == std::min<size_t>(whole.size(), s - 1) ||
                 (part.size() + 2 == s && whole.size() > part.size() + 1));
    }
    const std::string value = Read(k, "", 254);
    // A default stands for a missing key: the value, or the default
    // without its trailing spaces.
    const std::string with_default = Read(k, "dflt  ", 254);
    FUZZ_CHECK(with_default == value || (whole.empty() && with_default == "dflt"));
    values.push_back(value);
  }

  kx::KxConfig config;
  FUZZ_CHECK(kx::ReadConfiguration(g_folder, &config) == 0);
  FUZZ_CHECK(config.hsm == values[0]);
  FUZZ_CHECK(config.host == values[1]);
  FUZZ_CHECK(config.port == values[2]);
  FUZZ_CHECK(config.search == values[3]);
  FUZZ_CHECK(config.target_namespace == values[5]);
  FUZZ_CHECK(config.fault_namespace == values[6]);
  FUZZ_CHECK(config.endpoint == kx::BuildEndpointUrl(config.host, config.port));
  FUZZ_CHECK(config.timeout_seconds >= 0);
  if (config.timeout_seconds > 0) {
    // Only a whole number of digits is taken.
    FUZZ_CHECK(values[4].find_first_not_of("0123456789") == std::string::npos);
    FUZZ_CHECK(std::strtol(values[4].c_str(), nullptr, 10) == config.timeout_seconds);
  }
  return 0;
}
