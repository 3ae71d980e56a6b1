#!/usr/bin/env bash
# Builds and runs every test: Linux natively (with AddressSanitizer and
# UndefinedBehaviorSanitizer), the 32-bit Windows build under Wine, the Linux
# build without sanitizers (valgrind, allocation failures, host samples),
# calls that overlap under ThreadSanitizer, short runs of the fuzz targets,
# the checks of the x86_64 Linux release, and the aarch64 Linux release with
# its tests under qemu.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null

status=0
for preset in native win32 native-plain native-tsan fuzz linux-release linux-aarch64; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" || status=1
done
exit $status
