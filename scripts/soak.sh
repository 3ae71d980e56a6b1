#!/usr/bin/env bash
# The long soak of the Windows build under Wine: a host that loads kxcard.dll
# for each read and unloads it after, 100,000 reads by default (each probing
# the simulated drivers, so they are loaded and unloaded three times a read).
# The read's text must be the same every time, and the process's TLS index,
# handles, threads and memory after the last read those after the hundredth.
#
#   scripts/soak.sh [cycles]
#
# Builds the win32 preset in build/soak-win32 (with a Wine prefix of its own)
# and prints the figures; the exit status is the test's.
set -euo pipefail
cd "$(dirname "$0")/.."

cycles="${1:-100000}"
build=build/soak-win32
[[ -d "$build" ]] || cmake --preset win32 -B "$build" >/dev/null
cmake --build "$build" --target kx_soak_tests kxcard simdrivers
# Creates the build tree's Wine prefix when it is not there yet, and starts
# its Wine server, stopped again at the end.
cmake/wine-run.sh --start "$build"
trap 'cmake/wine-run.sh --stop "$build"' EXIT

env KX_CASES_FOLDER=soak-long KX_SOAK_LOAD_CYCLES="$cycles" \
  python3 tests/reliability/wine_probe.py "$build/probe-long" \
    cmake/wine-run.sh "$build/bin/kx_soak_tests.exe" --gtest_filter=Soak.HostLoadsTheLibraryForEachRead
