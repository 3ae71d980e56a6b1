#!/bin/sh
# Stops the server that start_server.sh started from this state folder, if it
# still runs, and removes its port and pid files (the log stays).
#   stop_server.sh <state folder>
set -eu
state=$1
pid_file=$state/soap_server.pid

# True while the recorded process is this server (a pid may have been reused;
# an ended process that is not yet reaped has an empty command line).
running() { tr '\0' ' ' <"/proc/$1/cmdline" 2>/dev/null | grep -q 'soap_server\.js'; }

status=0
if [ -s "$pid_file" ]; then
  pid=$(cat "$pid_file")
  if running "$pid"; then
    kill -TERM "$pid" 2>/dev/null || true
    tries=0
    while running "$pid" && [ "$tries" -lt 50 ]; do
      tries=$((tries + 1))
      sleep 0.1
    done
    if running "$pid"; then
      echo "the SOAP server (pid $pid) did not stop on SIGTERM" >&2
      kill -KILL "$pid" 2>/dev/null || true
      status=1
    fi
  fi
fi
rm -f "$pid_file" "$state/soap_server.port"
exit $status
