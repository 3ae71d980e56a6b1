// Figures of the calling process's Windows resources, for the tests that load
// and unload DLLs many times: a DLL that takes a resource at load and does not
// give it back shows as a figure that grows with the number of loads.
#pragma once

#ifdef _WIN32
#include <string>

namespace kx {
namespace os {

struct ProcessFigures {
  long tls_index = -1;    // the TLS index that TlsAlloc hands out next (lowest free)
  long next_handle = -1;  // the value of the handle that a new kernel object gets next
  long handles = -1;      // GetProcessHandleCount
  long threads = -1;      // threads of this process
  long long heap_bytes = -1;     // bytes in use in all of the process's heaps
  long long private_bytes = -1;  // committed private memory
};

ProcessFigures MeasureProcess();

std::string Describe(const ProcessFigures& f);

}  // namespace os
}  // namespace kx
#endif
