// Invariant checks of the fuzz targets. A failed check names itself on
// standard error and in the sanitizer's report (the runs close standard error
// of the target with -close_fd_mask, the report goes to the fuzzer's own
// output), then aborts, which libFuzzer records as a crash with its input.
#pragma once

#include <sanitizer/common_interface_defs.h>

#include <cstdio>
#include <cstdlib>

#define KX_FUZZ_STRINGIFY2(x) #x
#define KX_FUZZ_STRINGIFY(x) KX_FUZZ_STRINGIFY2(x)

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      const char* what_ = "check failed: " #condition " at " __FILE__                    \
                          ":" KX_FUZZ_STRINGIFY(__LINE__);                               \
      std::fprintf(stderr, "%s\n", what_);                                               \
      __sanitizer_report_error_summary(what_);                                           \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)
