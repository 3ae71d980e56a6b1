// The kxcard library as kxhost uses it: loaded once from kxhost's own folder
// by path, its two exports found by name, as any host does. One call at a
// time, whichever mode asks for it.
#pragma once

#include <string>

namespace kx::host {

struct ReadAnswer {
  int rc = 0;
  std::string text;  // the result text's exact bytes, without the NUL
};

// Loads the library beside the running program. False, with the reason in
// `failure`, when it or an export cannot be found.
bool OpenLibrary(std::string* failure);

// The library's folder with its separator at the end (where hsmconfig.ini
// is read); empty before OpenLibrary.
const std::string& DeploymentFolder();

// KX_ReadCard and TestConnect. Calls from several threads take their turns
// in the library itself (its process-wide call lock).
ReadAnswer ReadCard();
int TestConnect();

}  // namespace kx::host
