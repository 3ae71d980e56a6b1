// The process-wide call lock of kxcard.dll, initialised and deleted by the
// DLL's entry point (platform/win32 only).
#pragma once

namespace kx::os::win32 {

void InitializeCallLock();
void DeleteCallLock();

}  // namespace kx::os::win32
