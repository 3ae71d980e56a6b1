#!/usr/bin/env bash
# Builds the releases for integrators: build/win32/release/kxcard-*-win32.zip
# and build/linux-release/release/kxcard-*-linux-x86_64.tar.gz.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null
for preset in win32 linux-release; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  (cd "build/$preset" && cpack -B release >/dev/null)
  ls "build/$preset/release/"kxcard-*
done
