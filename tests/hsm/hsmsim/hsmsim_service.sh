#!/bin/sh
# Runs hsmsim in the background for the tests that exchange with it.
#   hsmsim_service.sh start STATE_DIR COMMAND...
#     COMMAND starts hsmsim (natively, or hsmsim.exe under wine); it is run in
#     STATE_DIR with --port 0, the port file "port" and a safety --idle-exit,
#     its output goes to STATE_DIR/log. Returns once the port file exists.
#   hsmsim_service.sh stop STATE_DIR
#     Stops it with SIGTERM; fails when it does not stop within 10 s.
set -u
action=$1
state=$2
shift 2

# True while the process lives (a zombie counts as gone).
alive() {
  s=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  s=${s##*) }
  case $s in Z*|X*) return 1 ;; esac
  return 0
}

case $action in
start)
  mkdir -p "$state" && cd "$state" || exit 1
  rm -f port port.tmp pid log
  "$@" --port 0 --port-file port --idle-exit 900 </dev/null >log 2>&1 &
  pid=$!
  echo "$pid" >pid
  tries=0
  while [ ! -s port ]; do
    if ! alive "$pid"; then
      echo "hsmsim exited before listening:"
      cat log
      exit 1
    fi
    tries=$((tries + 1))
    if [ $tries -gt 600 ]; then
      echo "hsmsim did not listen within 60 s:"
      cat log
      kill -KILL "$pid"
      exit 1
    fi
    sleep 0.1
  done
  cat log
  ;;
stop)
  pid=$(cat "$state/pid") || exit 1
  kill -TERM "$pid" 2>/dev/null
  tries=0
  while alive "$pid"; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ]; then
      echo "hsmsim did not stop on SIGTERM"
      kill -KILL "$pid"
      exit 1
    fi
    sleep 0.1
  done
  cat "$state/log"
  ;;
*)
  echo "usage: hsmsim_service.sh start|stop STATE_DIR [COMMAND...]" >&2
  exit 2
  ;;
esac
