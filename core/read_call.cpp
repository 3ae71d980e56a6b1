/*
 * Fills a call's record in order: configuration file, diagnostics settings, then the call number,
 * which assigning the whole settings would otherwise replace.
 */
#include "core/read_call.h"

namespace kx {

ReadCall::ReadCall(unsigned long call_number)
    : number(call_number), library_directory(os::LibraryDirectory()) {}

void OpenCallConfiguration(ReadCall* call) {
  OpenConfiguration(call->library_directory, &call->file);
  call->diagnostics = ReadDiagnosticsSettings(call->library_directory, &call->file);
  call->diagnostics.call_number = call->number;
}

}  // namespace kx
