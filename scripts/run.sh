#!/usr/bin/env bash
# The main job: builds the library, kxread and the simulated reader drivers,
# lays out a demo folder as a kiosk would have it (library, host tool, the
# five drivers, the sample simreader.ini, hsmconfig.ini for plain mode with
# reader probing) and reads the simulated card, printing the result as UTF-8.
#
#   scripts/run.sh           Linux build (preset native)
#   scripts/run.sh --wine    32-bit Windows build (preset win32), under Wine
#
# Further arguments go to kxread (for example --raw or --test-connect).
# Exits with kxread's status.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset=native
kxread_args=()
for arg in "$@"; do
  case "$arg" in
    --wine) preset=win32 ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) kxread_args+=("$arg") ;;
  esac
done
build="$root/build/$preset"

"$root/scripts/setup.sh" >/dev/null

cd "$root"
cmake --preset "$preset" >/dev/null
cmake --build "$build" --target kxcard kxread simdrivers

# Paths of the built files, written by the build (tools/kxread).
files="$build/demo-files.txt"
value() { sed -n "s/^$1=//p" "$files"; }
kxcard="$(value KXCARD)"
kxread="$(value KXREAD)"
simdrivers="$(value SIMDRIVERS)"
simreader_ini="$(value SIMREADER_INI)"
if [ -z "$kxcard" ]; then
  echo "run.sh: the build has no library target kxcard" >&2
  exit 2
fi

demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
cp "$kxcard" "$kxread" "$demo/"
cp "$simdrivers"/SSCardDriver_*_KX.* "$demo/"
cp "$simreader_ini" "$demo/simreader.ini"
# Plain mode (no encryption machine), readers found by probing each driver.
printf '%s\r\n' '[Server]' 'HSM=0' 'HostName=127.0.0.1' 'Port=9006' \
  '[device]' 'search=0' > "$demo/hsmconfig.ini"

cd "$demo"
status=0
if [ "$preset" = win32 ]; then
  WINEPREFIX="$build/wineprefix" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 WINEDEBUG=-all \
    wine "$demo/$(basename "$kxread")" ${kxread_args[@]+"${kxread_args[@]}"} || status=$?
else
  "$demo/$(basename "$kxread")" ${kxread_args[@]+"${kxread_args[@]}"} || status=$?
fi
exit "$status"
