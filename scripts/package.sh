#!/usr/bin/env bash
# Builds the releases for integrators: build/win32/release/kxcard-*-win32.zip,
# build/linux-release/release/kxcard-*-linux-x86_64.tar.gz and
# build/linux-aarch64/release/kxcard-*-linux-aarch64.tar.gz, each with its
# debug archive (-debug.zip, -debug.tar.gz) and SHA256SUMS beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null
for preset in win32 linux-release linux-aarch64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  rm -rf "build/$preset/release"
  (cd "build/$preset" && cpack -B release >/dev/null)
  # The release, its debug archive and their checksums (sha256sum -c SHA256SUMS).
  (cd "build/$preset/release" && shopt -s nullglob && sha256sum kxcard-*.zip kxcard-*.tar.gz > SHA256SUMS)
  ls "build/$preset/release/"kxcard-* "build/$preset/release/SHA256SUMS"
done
