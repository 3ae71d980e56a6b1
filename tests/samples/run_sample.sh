#!/bin/sh
# Runs one host sample in a fresh deployment folder and checks what it prints.
#
#   run_sample.sh MODE FOLDER LIBRARY SIMDRIVERS SIMREADER_INI PORT_FILE [--copy FILE]... -- COMMAND...
#
# MODE plain: hsmconfig.ini with HSM=0, the simulated reader reads the card
# by itself. MODE hsm: HSM=1 against the hsmsim whose port PORT_FILE holds,
# the simulated reader asks for the two steps. FOLDER is emptied and laid out
# as a kiosk has it: the library, the five simulated drivers, simreader.ini,
# hsmconfig.ini (probing), and each --copy FILE. COMMAND runs in FOLDER;
# the argument @LIBRARY@ stands for ./<library file name>.
set -u
mode=$1 folder=$2 library=$3 simdrivers=$4 simreader_ini=$5 port_file=$6
shift 6
copies=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case $1 in
    --copy) copies="$copies $2"; shift 2 ;;
    *) echo "run_sample.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ "${1:-}" = "--" ] || { echo "run_sample.sh: no command" >&2; exit 2; }
shift

fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$folder"
mkdir -p "$folder" || exit 1
cp "$library" "$folder/" || exit 1
cp "$simdrivers"/SSCardDriver_*_KX.* "$folder/" || exit 1
for f in $copies; do cp -R "$f" "$folder/" || exit 1; done

case $mode in
plain)
  cp "$simreader_ini" "$folder/simreader.ini" || exit 1
  hsm=0 port=9006 message="Psam卡读卡成功"
  ;;
hsm)
  port=$(tr -d '\r\n' < "$port_file" 2>/dev/null)
  [ -n "$port" ] || fail "hsmsim is not running (no port in $port_file)"
  printf '%s\r\n' '[reader]' 'types=3' 'log=simreader.log' '[ReadCardBas]' 'code=-2202' \
    'text=two steps needed' > "$folder/simreader.ini"
  hsm=1 message="加密机读卡成功"
  ;;
*) echo "run_sample.sh: unknown mode $mode" >&2; exit 2 ;;
esac
printf '%s\r\n' '[Server]' "HSM=$hsm" 'HostName=127.0.0.1' "Port=$port" 'Timeout=10' \
  '[device]' 'search=0' > "$folder/hsmconfig.ini"

# The command, with @LIBRARY@ replaced.
lib_arg="./$(basename "$library")"
for arg in "$@"; do
  shift
  [ "$arg" = "@LIBRARY@" ] && arg=$lib_arg
  set -- "$@" "$arg"
done

output=$(cd "$folder" && "$@" 2>&1)
status=$?
printf '%s\n' "$output"
output=$(printf '%s\n' "$output" | tr -d '\r')

[ "$status" -eq 0 ] || fail "exit status $status"
# Lines the sample prints; the library's own progress lines come between them.
for line in "TestConnect: 0" "KX_ReadCard: 0" "Success: true" "Message: $message" \
            "errcode: 0" "Name: 张三"; do
  printf '%s\n' "$output" | grep -qxF "$line" || fail "no line \"$line\""
done
printf '%s\n' "$output" | grep -qE '^(IDNum|CardNum): [0-9A-Z]+$' || fail "no card number"
printf '%s\n' "$output" | grep -qF "\"Message\":\"$message\"" || fail "the decoded text lacks the message"
echo "PASS: $mode"
