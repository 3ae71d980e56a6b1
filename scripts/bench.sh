#!/usr/bin/env bash
# The benchmarks (docs/benchmarks.md): what a card read costs beside the work
# it cannot avoid, in the Linux build without sanitizers (preset native-plain)
# and in the 32-bit Windows build (preset win32) under Wine.
#
#   scripts/bench.sh                 both builds
#   scripts/bench.sh --native-only   Linux build only
#   scripts/bench.sh --runs N        runs per figure (default 15)
#   scripts/bench.sh --table-only    only the table of the library beside its
#                                    floor with the null drivers (section [0]),
#                                    the correction list and the answer sizes
#   scripts/bench.sh --native-library FILE --win32-library FILE
#                                    measure these library files (below)
#   scripts/bench.sh --plain-dir DIR --win32-dir DIR
#                                    the build folders to use (configured and
#                                    built there from this tree; default
#                                    build/bench-plain and build/bench-win32,
#                                    or KX_BENCH_PLAIN_DIR, KX_BENCH_WIN32_DIR)
#
# Builds kx_bench (and kx_bench_pieces, the Google Benchmark program, where
# Debian's libbenchmark-dev is installed), starts hsmsim from the Linux build
# (the one service for both builds) and the tests' scripted fault server (its
# services that hold the caller), runs each build's kx_bench, then two
# processes per build that make 1000 reads each for the peak resident memory
# (under Wine with the drivers held loaded by the host), and one read per
# answer size (1 KB, 1 MB, 64 MB, endless) for the memory a long answer costs.
# The library prints progress lines at every read: the programs' standard
# output goes to /dev/null, the SOAP runtime's failure lines to a log. The
# reports are written to the Linux build folder's bench-results/ and printed.
# The builds use at most KX_BENCH_JOBS (default 4) jobs: the machine is shared.
# --native-library FILE and --win32-library FILE measure another build of
# the library (a libkxcard.so, a kxcard.dll, e.g. of another tree) with this
# tree's harness, instead of the library built here.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=lib/hsmsim.sh
source "$root/scripts/lib/hsmsim.sh"
runs=15
wine_too=1
sections="null plain breakdown hsm pieces failures slow"
memory=1
plain="${KX_BENCH_PLAIN_DIR:-$root/build/bench-plain}"
win32="${KX_BENCH_WIN32_DIR:-$root/build/bench-win32}"
jobs="${KX_BENCH_JOBS:-4}"
native_library=""
win32_library=""
while [ $# -gt 0 ]; do
  case "$1" in
    --native-only) wine_too=0 ;;
    --runs) runs="$2"; shift ;;
    --table-only) sections="null"; memory=0 ;;
    --plain-dir) plain="$(realpath -m "$2")"; shift ;;
    --win32-dir) win32="$(realpath -m "$2")"; shift ;;
    --native-library) native_library="$(realpath "$2")"; shift ;;
    --win32-library) win32_library="$(realpath "$2")"; shift ;;
    -h|--help) sed -n '2,32p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

"$root/scripts/setup.sh" >/dev/null

cd "$root"
cmake --preset native-plain -B "$plain" >/dev/null
targets=(kx_bench hsmsim nulldrivers)
if cmake --build "$plain" --target help | grep -q '^kx_bench_pieces:'; then
  targets+=(kx_bench_pieces)
fi
cmake --build "$plain" -j "$jobs" --target "${targets[@]}"
if [ "$wine_too" = 1 ]; then
  cmake --preset win32 -B "$win32" >/dev/null
  cmake --build "$win32" -j "$jobs" --target kx_bench nulldrivers
fi

results="$plain/bench-results"
rm -rf "$results"
mkdir -p "$results"
{
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "cores: $(nproc)"
  echo "cpu: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
  echo "kernel: $(uname -sr)"
  echo "wine: $(wine --version 2>/dev/null || echo none)"
  echo "runs per figure: $runs"
  echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
} > "$results/machine.txt"

# The simulated service, on a free port of 127.0.0.1.
fault_server="$root/tests/hsm/exchange/fault_server.py"
stop_sim() {
  stop_hsmsim
  if [ -f "$results/fault_server.pid" ]; then
    python3 "$fault_server" stop "$results/fault_server.pid" >/dev/null 2>&1 || true
  fi
}
trap stop_sim EXIT
start_hsmsim "$results" "$results/hsmsim.log" "$plain/bin/hsmsim" || exit 1
port="$HSMSIM_PORT"
# The services that hold their caller (section slow), of the tests' scripted
# fault server: "silent=PORT,trickle=PORT,backlog=PORT".
slow_ports=""
case " $sections " in
  *" slow "*)
    python3 "$fault_server" start "$results/fault_server.port" "$results/fault_server.pid" \
      >/dev/null 2>"$results/fault_server.log"
    slow_ports="$(grep -E '^(silent|trickle|backlog)=' "$results/fault_server.port" | tr -d '\r' |
      paste -s -d, -)"
    ;;
esac

# peak COMMAND...: runs it (standard output to /dev/null) and prints the
# largest resident set of its process in KiB, as GNU time reports it.
peak() {
  local file status=0
  file="$(mktemp)"
  /usr/bin/time -f '%M' -o "$file" "$@" >/dev/null || status=$?
  tail -n 1 "$file"
  rm -f "$file"
  return $status
}

# bench NAME BIN_DIR PROGRAM LIBRARY RUNNER...: the main run and the memory
# runs; LIBRARY, when not empty, is the library file to measure.
bench() {
  local name="$1" bin="$2" program="$3"
  export KX_BENCH_LIBRARY="$4"
  shift 4
  local report="bench-$name.txt"
  echo "== kx_bench, $name"
  (
    cd "$bin"
    rm -f "$report"
    # One process per section: under Wine a process can load the simulated
    # driver DLL only about 1080 times (each load keeps a TLS slot).
    for section in $sections; do
      "$@" "./$program" --section "$section" --runs "$runs" --hsm-port "$port" \
        ${slow_ports:+--slow-ports "$slow_ports"} --out "$report" \
        >/dev/null 2>>"$results/$name.stderr"
    done
    # Peak resident memory of a process that makes 1 read and of one that
    # makes 1000, per mode: the maximum resident set of the process as its
    # parent sees it (under Wine the program cannot see its own). GNU time
    # forks a small process: its own resident set stays below the program's.
    [ "$memory" = 1 ] || exit 0
    echo >> "$report"
    if [ ! -x /usr/bin/time ]; then
      echo "[5] peak resident memory: not measured (GNU time, /usr/bin/time, is missing)" >> "$report"
      exit 0
    fi
    for mode in plain hsm; do
      for reads in 1 1000; do
        kib="$(peak "$@" "./$program" --rss "$mode" --reads "$reads" --hsm-port "$port" \
          --out "$report" 2>>"$results/$name.stderr")"
        printf '[5] %-5s %4d read(s): peak resident %s KiB\n' "$mode" "$reads" "$kib" >> "$report"
      done
    done
    # Peak resident memory of one encryption-machine read against a service
    # whose answer is 1 KB, 1 MB, 64 MB long or never ends (a server thread
    # of the program sends it); the library stops reading at its limit.
    echo >> "$report"
    for answer in 1024 1048576 67108864 endless; do
      kib="$(peak "$@" "./$program" --rss-answer "$answer" --out "$report" \
        2>>"$results/$name.stderr")"
      printf '[6] answer %-9s: peak resident %s KiB\n' "$answer" "$kib" >> "$report"
    done
  )
  mv "$bin/$report" "$results/$name.txt"
}

bench native "$plain/bin" kx_bench "$native_library" env
if [ "$wine_too" = 1 ]; then
  "$root/cmake/wine-run.sh" --start "$win32"
  bench win32 "$win32/bin" kx_bench.exe "$win32_library" "$root/cmake/wine-run.sh" --env "$win32" wine
fi
if [ -x "$plain/bin/kx_bench_pieces" ]; then
  echo "== kx_bench_pieces (Google Benchmark)"
  (cd "$plain/bin" && ./kx_bench_pieces --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true >"$results/pieces-gbench.txt" 2>&1)
fi

# The machine is shared: what else ran shows in the spreads.
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)" >> "$results/machine.txt"
for f in machine native win32 pieces-gbench; do
  [ -f "$results/$f.txt" ] || continue
  echo
  echo "---- $f"
  cat "$results/$f.txt"
done
