#!/usr/bin/env bash
# Builds the fuzz preset and runs the libFuzzer targets, all of them or the
# ones named, in parallel as far as the processors allow.
#
#   scripts/fuzz.sh [--long] [target...]
#
# Without --long each target runs 60 seconds; with --long until 10 million
# executions or 30 minutes, whichever comes first. Each target works on its
# own corpus in build/fuzz/fuzz/runs/<target>/corpus, started from the seeds
# in fuzz/corpus/<target> and kept between runs; inputs that fail a check or
# crash are written beside it. The final figures of every target go to
# build/fuzz/fuzz-report.txt. The exit status is 1 when a target failed.
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(fuzz_service_answer fuzz_answer_text fuzz_driver_record fuzz_profile fuzz_correction)
# Largest input of each target (as in fuzz/CMakeLists.txt).
declare -A max_len=(
  [fuzz_service_answer]=8192 [fuzz_answer_text]=1100 [fuzz_driver_record]=1100
  [fuzz_profile]=4096 [fuzz_correction]=1024)

long=0
targets=()
for arg in "$@"; do
  case "$arg" in
    --long) long=1 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *)
      [[ -n "${max_len[$arg]:-}" ]] || { echo "unknown target: $arg" >&2; exit 2; }
      targets+=("$arg") ;;
  esac
done
((${#targets[@]})) || targets=("${all_targets[@]}")

if ((long)); then
  limits=(-runs=10000000 -max_total_time=1800)
else
  limits=(-max_total_time=60)
fi

cmake --preset fuzz >/dev/null
cmake --build build/fuzz

bin=build/fuzz/fuzz/bin
runs=build/fuzz/fuzz/runs
report=build/fuzz/fuzz-report.txt
jobs=$(nproc)

run_target() {
  local t=$1 work="$runs/$1"
  mkdir -p "$work/corpus"
  cp -n fuzz/corpus/"$t"/* "$work/corpus/"
  local start=$SECONDS
  local rc=0
  "$bin/$t" "${limits[@]}" -max_len="${max_len[$t]}" -rss_limit_mb=2048 -close_fd_mask=3 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1 || rc=$?
  echo "$rc $((SECONDS - start))" >"$work/status"
}

running=0
for t in "${targets[@]}"; do
  rm -f "$runs/$t/status"
  run_target "$t" &
  running=$((running + 1))
  if ((running >= jobs)); then wait -n; running=$((running - 1)); fi
done
wait

status=0
{
  echo "kxcard fuzz run: $(date -u '+%Y-%m-%d %H:%M UTC'), $( ((long)) && echo long || echo short), limits: ${limits[*]}"
  printf '%-20s %6s %12s %8s %7s %7s %7s %14s %8s %s\n' \
    target result executions exec/s seconds cov features corpus peak_rss artifacts
  for t in "${targets[@]}"; do
    work="$runs/$t"
    rc=missing seconds=?
    [[ -f "$work/status" ]] && read -r rc seconds <"$work/status"
    log="$work/log"
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
    last=$(grep -E '^#[0-9]+' "$log" | tail -1)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9a-zA-Z]*\).*/\1/p' <<<"$last")
    artifacts=$(find "$work" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'slow-unit-*' \) | wc -l)
    result=ok
    if [[ "$rc" != 0 ]]; then result=FAILED; status=1; fi
    printf '%-20s %6s %12s %8s %7s %7s %7s %14s %6sMb %s\n' \
      "$t" "$result" "${execs:-?}" "${speed:-?}" "$seconds" "${cov:-?}" "${ft:-?}" "${corp:-?}" "${rss:-?}" "$artifacts"
  done
} >"$report"
cat "$report"
exit $status
