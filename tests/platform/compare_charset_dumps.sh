#!/bin/sh
# The Linux builds convert as Windows does: the whole table of a Linux build
# against the Windows build's, dumped by the same program (kx_charset_dump),
# there by the real Win32 functions under Wine.
#
#   compare_charset_dumps.sh windows WORK_DIR LINUX_DUMPER [EMULATOR...] WINDOWS_DUMPER
#       (the Windows build) dumps its table to WORK_DIR/windows.txt and
#       compares the native build's with it
#   compare_charset_dumps.sh saved WORK_DIR WINDOWS_TABLE [EMULATOR...] DUMPER
#       (a cross Linux build) compares its own table, dumped under its
#       emulator, with the table that the Windows build's test left
#
# The test command builds and tests the native build before the Windows one,
# and the Windows one before the cross builds; without the other build's
# dumper or table the test is skipped (exit 77).
set -eu
mode=$1 work=$2 other=$3
shift 3
mkdir -p "$work"
case "$mode" in
  windows)
    linux=$other
    if [ ! -x "$linux" ]; then
      echo "no Linux dumper at $linux (build the native preset first): skipped"
      exit 77
    fi
    rm -f "$work/linux.txt" "$work/windows.txt"
    "$linux" "$work/linux.txt"
    (cd "$work" && "$@" windows.txt)
    table=$work/windows.txt ;;
  saved)
    table=$other
    if [ ! -f "$table" ]; then
      echo "no Windows table at $table (test the win32 preset first): skipped"
      exit 77
    fi
    rm -f "$work/linux.txt"
    "$@" "$work/linux.txt" ;;
  *) echo "usage: see the head of $0" >&2; exit 2 ;;
esac
lines=$(wc -l <"$table")
# Two code pages, each 256 + 65536 byte lines and 65536 + 66 character lines.
if [ "$lines" -ne 262788 ]; then
  echo "the Windows table has $lines lines, not 262788"
  exit 1
fi
if ! cmp -s "$work/linux.txt" "$table"; then
  echo "the Linux table differs from the Windows one (Linux <, Windows >):"
  diff "$work/linux.txt" "$table" | head -40
  echo "$(diff "$work/linux.txt" "$table" | grep -c '^<') lines differ"
  exit 1
fi
echo "$lines conversions alike"
