#!/bin/sh
# A read in a host without a console, with a [Log] section: the Windows GUI
# host reads a card in plain mode, and every diagnostic line of the read is
# in the log file, stamped, with the closing line; then, without
# hsmconfig.ini, the log that KXCARD_LOG names tells the -999.
#   run_gui_host.sh FOLDER LIBRARY SIMDRIVERS SIMREADER_INI EMULATOR GUI_HOST
set -u
folder=$1 library=$2 simdrivers=$3 simreader_ini=$4 emulator=$5 host=$6
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$folder"
mkdir -p "$folder" || exit 1
cp "$library" "$simreader_ini" "$host" "$folder/" || exit 1
cp "$simdrivers"/SSCardDriver_*_KX.* "$folder/" || exit 1
printf '%s\r\n' '[Server]' 'HSM=0' 'HostName=127.0.0.1' 'Port=9006' '[device]' 'search=0' \
  '[Log]' 'File=kx.log' > "$folder/hsmconfig.ini"

# The library by its Windows path, as a host names it.
windows_library="Z:$(cd "$folder" && pwd | tr / '\\')\\$(basename "$library")"
"$emulator" "$folder/$(basename "$host")" "$windows_library" || fail "the host exited with $?"
[ "$(tr -d '\r\n' < "$folder/result.txt")" = 0 ] || fail "KX_ReadCard gave $(cat "$folder/result.txt")"

# The six lines of a plain read, each after its stamp, the values with
# their keys, and the closing line.
log=$(tr -d '\r' < "$folder/kx.log") || fail "no log file"
printf '%s\n' "$log"
stamp='[0-9]\{4\}-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9]\{3\} \[[0-9]*\] #1 '
[ "$(printf '%s\n' "$log" | wc -l)" -eq 7 ] || fail "not seven lines"
n=0
for line in "FullPath:.*hsmconfig\.ini" "\[Server\] HSM=0" "\[Server\] HostName=127\.0\.0\.1" \
            "\[Server\] Port=9006" \
            "endpoint URL=http://127\.0\.0\.1:9006/WebServiceTz/services/callBusiness" \
            "\[device\] search=0" "KX_ReadCard end: code=0 driver=3 mode=plain version=.*"; do
  n=$((n + 1))
  printf '%s\n' "$log" | sed -n "${n}p" | grep -q "^$stamp$line\$" || fail "line $n is not \"$line\""
done

# Without hsmconfig.ini the log that KXCARD_LOG names has the path tried and
# the -999.
rm "$folder/hsmconfig.ini" "$folder/kx.log"
KXCARD_LOG=engineer.log "$emulator" "$folder/$(basename "$host")" "$windows_library"
[ "$(tr -d '\r\n' < "$folder/result.txt")" = -999 ] || fail "KX_ReadCard gave $(cat "$folder/result.txt")"
log=$(tr -d '\r' < "$folder/engineer.log") || fail "no log file named by KXCARD_LOG"
printf '%s\n' "$log"
[ "$(printf '%s\n' "$log" | wc -l)" -eq 3 ] || fail "not three lines"
printf '%s\n' "$log" | sed -n 2p | grep -q "^${stamp}hsmconfig\.ini not found: .*gui-host\\\\\./hsmconfig\.ini\$" ||
  fail "no line with the path tried"
printf '%s\n' "$log" | sed -n 3p | grep -q "^${stamp}KX_ReadCard end: code=-999 driver=none mode=none version=" ||
  fail "no closing line of the -999"
echo "PASS: every line in the log"
