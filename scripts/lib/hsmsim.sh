# Sourced by the scripts that need the simulated service running: starts
# hsmsim on a free port of 127.0.0.1 and waits for it to say which.
#
#   start_hsmsim FOLDER LOG [RUNNER...] HSMSIM   (run from FOLDER, its output
#                                                 to LOG; RUNNER e.g. Wine)
#   stop_hsmsim
#
# start_hsmsim sets HSMSIM_PORT and HSMSIM_PID, or prints the log and returns
# 1 when hsmsim did not start within 30 seconds.

start_hsmsim() {
  local folder="$1" log="$2"; shift 2
  rm -f "$folder/hsmsim.port"
  # exec: the process id is hsmsim's own, so that stopping it reaches it.
  (cd "$folder" && exec "$@" --port 0 --port-file hsmsim.port --idle-exit 900 >"$log" 2>&1) &
  HSMSIM_PID=$!
  local _
  for _ in $(seq 1 300); do
    [ -s "$folder/hsmsim.port" ] && break
    sleep 0.1
  done
  HSMSIM_PORT="$(tr -d '\r\n' < "$folder/hsmsim.port" 2>/dev/null || true)"
  if [ -z "$HSMSIM_PORT" ]; then
    echo "hsmsim did not start:" >&2
    cat "$log" >&2
    return 1
  fi
}

stop_hsmsim() {
  [ -n "${HSMSIM_PID:-}" ] || return 0
  kill "$HSMSIM_PID" 2>/dev/null || true
  wait "$HSMSIM_PID" 2>/dev/null || true
  HSMSIM_PID=""
}
