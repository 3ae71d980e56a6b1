#!/usr/bin/env bash
# Builds the releases for integrators into one download folder,
# build/release/: kxcard-*-win32.zip, kxcard-*-linux-x86_64.tar.gz and
# kxcard-*-linux-aarch64.tar.gz, each with its debug archive (-debug.zip,
# -debug.tar.gz), and one SHA256SUMS for all of them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null
out=build/release
rm -rf "$out"
mkdir -p "$out"
for preset in win32 linux-release linux-aarch64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j4
  rm -rf "build/$preset/release"
  (cd "build/$preset" && cpack -B release >/dev/null)
  (shopt -s nullglob && cp "build/$preset/release/"kxcard-*.zip "build/$preset/release/"kxcard-*.tar.gz "$out/")
done
# One checksum file beside all archives (sha256sum -c SHA256SUMS).
(cd "$out" && sha256sum kxcard-* > SHA256SUMS)
ls "$out"/*
