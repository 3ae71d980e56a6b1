#!/usr/bin/env bash
# Builds both builds and runs every test: Linux natively (with AddressSanitizer
# and UndefinedBehaviorSanitizer), the 32-bit Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null

status=0
for preset in native win32; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" || status=1
done
exit $status
