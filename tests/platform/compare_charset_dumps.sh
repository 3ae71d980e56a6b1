#!/bin/sh
# The Linux build converts as Windows does: the whole table of the Windows
# build, dumped by the real Win32 functions under Wine, against the Linux
# build's, dumped by the same program.
#
#   compare_charset_dumps.sh WORK_DIR NATIVE_DUMPER EMULATOR WINDOWS_DUMPER
#
# The Linux dumper comes from the native build tree, built before the Windows
# one by the test command; without it the test is skipped (exit 77).
set -eu
work=$1 native=$2 emulator=$3 windows=$4
if [ ! -x "$native" ]; then
  echo "no Linux dumper at $native (build the native preset first): skipped"
  exit 77
fi
mkdir -p "$work"
rm -f "$work/native.txt" "$work/windows.txt"
"$native" "$work/native.txt"
(cd "$work" && "$emulator" "$windows" windows.txt)
lines=$(wc -l <"$work/windows.txt")
# Two code pages, each 256 + 65536 byte lines and 65536 + 66 character lines.
if [ "$lines" -ne 262788 ]; then
  echo "the Windows table has $lines lines, not 262788"
  exit 1
fi
if ! cmp -s "$work/native.txt" "$work/windows.txt"; then
  echo "the Linux table differs from the Windows one (Linux <, Windows >):"
  diff "$work/native.txt" "$work/windows.txt" | head -40
  echo "$(diff "$work/native.txt" "$work/windows.txt" | grep -c '^<') lines differ"
  exit 1
fi
echo "$lines conversions alike"
