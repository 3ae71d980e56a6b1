#!/bin/sh
# The Wine side of a build tree's test run, in the prefix that WINEPREFIX
# names. "start" creates the prefix and keeps one Wine server and Wine's own
# services running for the whole run, detached from the test runner: started
# by a test program instead, they would inherit its output and hold that test
# open until the last Wine program of the run had ended. "stop" ends them.
set -eu
case "${1:-}" in
  start)
    # The server starts in the prefix folder; Wine fills an empty one.
    mkdir -p "$WINEPREFIX"
    setsid wineserver -p </dev/null >/dev/null 2>&1
    wineboot -i </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    echo "usage: wine_server.sh start|stop" >&2
    exit 2
    ;;
esac
