#!/bin/sh
# The Wine side of the Windows build, in one place: the toolchain names this
# script as CMAKE_CROSSCOMPILING_EMULATOR, so ctest (and GoogleTest's test
# discovery) run every Windows test program through it, and the scripts use
# it too. Each build tree has a prefix of its own, <build tree>/wineprefix,
# with the Chinese ANSI code page (936) and no Wine debug output.
#
#   wine-run.sh PROGRAM [ARGS...]    run a program of a build tree (the build
#                                    tree is the folder above it that holds
#                                    CMakeCache.txt)
#   wine-run.sh --env BUILD CMD...   run CMD in BUILD's Wine environment
#   wine-run.sh --start BUILD        make the prefix and start its server
#   wine-run.sh --stop BUILD         stop the server and Wine's services
#   KX_WINE64=1 wine-run.sh ...      the same with the 64-bit prefix
#
# The server and Wine's services start detached from the caller's output:
# started by a test program, they would inherit its output and hold that test
# open until the last Wine program of the run had ended.
set -eu

environment() { # build tree
  WINEPREFIX="$(cd "$1" && pwd)/wineprefix"
  LANG=zh_CN.UTF-8
  LC_ALL=zh_CN.UTF-8
  WINEDEBUG=-all
  # A 32-bit prefix, also where a 64-bit Wine is installed (whose new
  # prefixes are 64-bit unless told otherwise). With KX_WINE64=1 a 64-bit
  # prefix of its own, wineprefix64: for the 64-bit programs (the 64-bit
  # bridge and its hosts), which start 32-bit ones there too.
  WINEARCH=win32
  if [ "${KX_WINE64:-}" = 1 ]; then WINEPREFIX="${WINEPREFIX}64" WINEARCH=win64; fi
  export WINEPREFIX LANG LC_ALL WINEDEBUG WINEARCH
}

start() {
  mkdir -p "$WINEPREFIX"
  # Fails at once when the prefix has its server already; a new server gets
  # the prefix made (the first time) and Wine's services started, detached.
  if setsid wineserver -p </dev/null >/dev/null 2>&1; then
    if [ -f "$WINEPREFIX/system.reg" ]; then
      wineboot </dev/null >/dev/null 2>&1
    else
      wineboot -i </dev/null >/dev/null 2>&1
    fi
  fi
}

build_tree_of() { # program
  dir=$(cd "$(dirname "$1")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ -f "$dir/CMakeCache.txt" ] || { echo "wine-run.sh: no build tree above $1" >&2; exit 2; }
  echo "$dir"
}

case "${1:-}" in
  --env) environment "$2"; shift 2; exec "$@" ;;
  --start) environment "$2"; start ;;
  --stop) environment "$2"; wineserver -k </dev/null >/dev/null 2>&1 || true ;;
  ""|-*) echo "usage: wine-run.sh PROGRAM [ARGS...] | --env BUILD CMD... | --start BUILD | --stop BUILD" >&2
         exit 2 ;;
  *) environment "$(build_tree_of "$1")"; start; exec wine "$@" ;;
esac
