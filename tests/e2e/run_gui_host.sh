#!/bin/sh
# A read in a host without a console, with a [Log] section: the Windows GUI
# host reads a card in plain mode, and every diagnostic line of the read is
# in the log file, stamped.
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

# The six lines of a plain read, each after its stamp.
log=$(tr -d '\r' < "$folder/kx.log") || fail "no log file"
printf '%s\n' "$log"
stamp='[0-9]\{4\}-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9]\{3\} \[[0-9]*\] #1 '
[ "$(printf '%s\n' "$log" | wc -l)" -eq 6 ] || fail "not six lines"
n=0
for line in "FullPath:.*hsmconfig\.ini" 0 127\.0\.0\.1 9006 \
            "http://127\.0\.0\.1:9006/WebServiceTz/services/callBusiness" 0; do
  n=$((n + 1))
  printf '%s\n' "$log" | sed -n "${n}p" | grep -q "^$stamp$line\$" || fail "line $n is not \"$line\""
done
echo "PASS: every line in the log"
