#!/bin/sh
# kxread as a field engineer runs it: --diagnose in a folder laid out as a
# kiosk's, and the system's reason when the library does not load.
#   run_kxread_diagnose.sh FOLDER KXREAD LIBRARY SIMDRIVERS HSMSIM_PORT_FILE VERSION [EMULATOR]
# On Linux the folder holds only libkxcard.so.1, which kxread must find.
set -u
folder=$1 kxread=$2 library=$3 simdrivers=$4 port_file=$5 version=$6
shift 6
emulator="$*"  # its words, split on purpose when used
fail() { echo "FAIL: $*"; exit 1; }

case "$library" in
  *.dll) suffix=.dll lib_name=kxcard.dll ;;
  *) suffix=.so lib_name=libkxcard.so.1 ;;
esac
rm -rf "$folder"
mkdir -p "$folder" || exit 1
cp "$kxread" "$folder/" || exit 1
cp "$library" "$folder/$lib_name" || exit 1
# Type 1 missing; type 2 has no reader (-11); type 3 reads; type 4 is not a
# library at all.
cp "$simdrivers/SSCardDriver_DC_KX$suffix" "$simdrivers/SSCardDriver_WX_KX$suffix" "$folder/" || exit 1
printf 'not a library\n' > "$folder/SSCardDriver_SJ_KX$suffix"
port=$(cat "$port_file") || fail "hsmsim is not running"
printf '%s\r\n' '[Server]' 'HSM=1' 'HostName=127.0.0.1' "Port=$port" 'Timeout=3' \
  '[device]' 'search=0' > "$folder/hsmconfig.ini"
printf '%s\n' '[reader]' 'types=3' > "$folder/simreader.ini"

kx() { $emulator "$folder/$(basename "$kxread")" "$@"; }
report=$(kx --diagnose) || fail "kxread --diagnose exited with $?"
printf '%s\n' "$report"
has() { printf '%s\n' "$report" | grep -qx -- "$1" || fail "no line \"$1\""; }
# The block of one driver type: its line and the indented lines after it.
block() { printf '%s\n' "$report" | sed -n "/^driver type $1:/,/^[^ ]/p" | sed '$d'; }

# UTF-8 throughout, the system's texts (Windows: the ANSI code page) included.
printf '%s\n' "$report" | iconv -f UTF-8 -t UTF-8 >/dev/null || fail "the report is not UTF-8"
has "library: .*$lib_name"
has "  version: $version"
has "  loads: yes"
has "hsmconfig.ini: .*hsmconfig\.ini (found)"
for line in '  \[Server\] HSM=1' '  \[Server\] HostName=127\.0\.0\.1' "  \\[Server\\] Port=$port" \
            "  endpoint URL=http://127\\.0\\.0\\.1:$port/WebServiceTz/services/callBusiness" \
            '  \[device\] search=0' '  \[Server\] Timeout=3'; do
  has "$line"
done
block 1 | grep -qx '  file: not in the library folder' || fail "type 1 is not missing"
block 2 | grep -qx '  iReadCardBas answers -11 (no reader of this type)' || fail "type 2: $(block 2)"
block 3 | grep -qx '  iReadCardBas answers 0' || fail "type 3: $(block 3)"
block 3 | grep -q '^  entry points: iReadCardBas, iReadCardBas_HSM_Step1, iReadCardBas_HSM_Step2$' ||
  fail "type 3 entry points"
block 4 | grep -q '^  loads: no: ..' || fail "type 4 loads or gives no reason: $(block 4)"
block 5 | grep -qx '  file: not in the library folder' || fail "type 5 is not missing"
# Size and SHA-256 as the system's own tools give them.
file3="$folder/SSCardDriver_WX_KX$suffix"
want="  file: $(wc -c < "$file3" | tr -d ' ') bytes, SHA-256 $(sha256sum "$file3" | cut -c1-64)"
block 3 | grep -q -- "^$want" || fail "type 3 file facts, want \"$want\""
case "$suffix" in
  .dll) block 3 | grep -q '^  binary: PE, 32-bit x86$' || fail "type 3 binary kind"
        block 4 | grep -q '^  loads: no: error 193 ..' || fail "type 4: $(block 4)"
        has "  file: .* bytes, SHA-256 [0-9a-f]\{64\}, file version $version\.0" ;;
  *) block 3 | grep -q '^  binary: ELF, ' || fail "type 3 binary kind" ;;
esac
has "service 127\.0\.0\.1:$port: the port accepts a connection"
# No card data: the simulated card's number and holder are nowhere.
printf '%s\n' "$report" | grep -q 'K90000001\|110108' && fail "card data in the report"

# Without hsmconfig.ini the report says so, and the plain read still works
# as before.
rm "$folder/hsmconfig.ini"
report=$(kx --diagnose) || fail "kxread --diagnose exited with $?"
has "hsmconfig.ini: .*hsmconfig\.ini (not found: the library answers -999)"
has "service: not used (not the encryption-machine mode)"

# A library that does not load: the system's reason after the path.
printf 'not a library\n' > "$folder/$lib_name"
error=$(kx 2>&1 >/dev/null)
status=$?
printf "%s\n" "$error"
[ "$status" -eq 2 ] || fail "kxread exited with $status for a library that does not load"
printf '%s\n' "$error" | grep -q "^kxread: cannot load .*$lib_name: ..*" || fail "no reason: $error"
report=$(kx --diagnose) || fail "kxread --diagnose exited with $?"
printf '%s\n' "$report" | grep -q '^  loads: no: ..' || fail "--diagnose: no reason"
has "  binary: not a library this system loads"
echo "PASS: kxread --diagnose"
