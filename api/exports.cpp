// The two exports. No exception crosses them.
#include <cstring>
#include <string>

#include "api/kxcard.h"
#include "api/read_card.h"
#include "drivers/driver_loader.h"
#include "text/json_text.h"

namespace {

// Written when the result text itself could not be made (memory exhausted).
constexpr int kOutcomeInternalFailure = -1;
const char kInternalFailureText[] = "{\"Message\":\"\",\"Success\":false,\"errcode\":-1}\n";

}  // namespace

extern "C" KX_EXPORT int KX_WINAPI KX_ReadCard(char* out) {
  int code = kOutcomeInternalFailure;
  std::string text;
  try {
    Json::Value document(Json::objectValue);
    code = kx::ReadCard(&document);
    text = kx::WriteResultText(document);
  } catch (...) {
    code = kOutcomeInternalFailure;
    text.clear();
  }
  // The host's buffer is written once, at the end; its size is the host's
  // to choose (KX_RESULT_BUFFER_SIZE).
  if (out != nullptr) {
    if (text.empty()) {
      std::memcpy(out, kInternalFailureText, sizeof kInternalFailureText);
    } else {
      std::memcpy(out, text.data(), text.size());
      out[text.size()] = '\0';
    }
  }
  if (kx::IsDriverLoaded()) kx::UnloadReaderDriver();
  return code;
}

extern "C" KX_EXPORT int TestConnect(void) {
  try {
    return kx::RunTestConnect();
  } catch (...) {
    if (kx::IsDriverLoaded()) kx::UnloadReaderDriver();
    return kx::kProbeLoadFailed;
  }
}
