#!/usr/bin/env bash
# The main job: builds the library, kxread, hsmsim and the simulated reader
# drivers, and reads the simulated card twice, each time from a folder laid
# out as a kiosk has it (library, host tool, the five drivers, simreader.ini,
# hsmconfig.ini with reader probing):
#   1. plain mode: the driver reads the card by itself;
#   2. encryption-machine mode: the driver asks for the two steps and the read
#      goes through hsmsim, the simulated service, started and stopped here.
# Both result texts are printed as UTF-8.
#
#   scripts/run.sh           Linux build (preset native)
#   scripts/run.sh --wine    32-bit Windows build (preset win32), under Wine
#
# Further arguments go to kxread (for example --raw). Exits 0 when both reads
# succeed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=lib/hsmsim.sh
source "$root/scripts/lib/hsmsim.sh"
preset=native
kxread_args=()
for arg in "$@"; do
  case "$arg" in
    --wine) preset=win32 ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) kxread_args+=("$arg") ;;
  esac
done
build="$root/build/$preset"

"$root/scripts/setup.sh" >/dev/null

cd "$root"
cmake --preset "$preset" >/dev/null
cmake --build "$build" --target kxcard kxread hsmsim simdrivers

# Paths of the built files, written by the build (hosts/kxread).
files="$build/demo-files.txt"
value() { sed -n "s/^$1=//p" "$files"; }
kxcard="$(value KXCARD)"
kxread="$(value KXREAD)"
hsmsim="$(value HSMSIM)"
simdrivers="$(value SIMDRIVERS)"
simreader_ini="$(value SIMREADER_INI)"

# How a program of the build runs: natively, or under Wine.
runner=()
if [ "$preset" = win32 ]; then
  runner=("$root/cmake/wine-run.sh" --env "$build" wine)
fi
run() { ${runner[@]+"${runner[@]}"} "$@"; }

# layout FOLDER HSM PORT: a deployment folder with its hsmconfig.ini.
layout() {
  rm -rf "$1"
  mkdir -p "$1"
  cp "$kxcard" "$kxread" "$1/"
  cp "$simdrivers"/SSCardDriver_*_KX.* "$1/"
  cp "$simreader_ini" "$1/simreader.ini"
  printf '%s\r\n' '[Server]' "HSM=$2" 'HostName=127.0.0.1' "Port=$3" \
    '[device]' 'search=0' > "$1/hsmconfig.ini"
}

status=0

echo "== plain mode"
plain="$build/demo/plain"
layout "$plain" 0 9006
(cd "$plain" && run "./$(basename "$kxread")" ${kxread_args[@]+"${kxread_args[@]}"}) || status=1

echo "== encryption-machine mode, with hsmsim"
hsm="$build/demo/hsm"
layout "$hsm" 1 0
# The simulated reader asks for the two steps.
printf '%s\r\n' '[reader]' 'types=3' 'log=simreader.log' '[ReadCardBas]' 'code=-2202' \
  'text=two steps needed' > "$hsm/simreader.ini"
cp "$hsmsim" "$hsm/"
start_hsmsim "$hsm" "$hsm/hsmsim.log" ${runner[@]+"${runner[@]}"} "./$(basename "$hsmsim")" || exit 1
trap stop_hsmsim EXIT
port="$HSMSIM_PORT"
sed -i "s/^Port=0\r\$/Port=$port\r/" "$hsm/hsmconfig.ini"
(cd "$hsm" && run "./$(basename "$kxread")" ${kxread_args[@]+"${kxread_args[@]}"}) || status=1
echo "hsmsim: $(grep -c '^request' "$hsm/hsmsim.log" || true) request(s) served"
exit $status
