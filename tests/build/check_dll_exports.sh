#!/usr/bin/env bash
# The shipped DLL exports exactly KX_ReadCard (ordinal 1, stdcall with one
# 4-byte argument) and TestConnect (ordinal 2), and imports Windows system
# DLLs only.
set -euo pipefail
objdump="$1" dll="$2"

dump=$("$objdump" -p "$dll")

# Ordinal base and the names with their ordinals.
base=$(sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\)$/\1/p' <<<"$dump")
names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
        sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\][[:space:]]*\(.*\)$/\1 \2/p' |
        while read -r index name; do echo "$((index + base)) $name"; done)
expected_names=$'1 KX_ReadCard\n2 TestConnect'
if [ "$names" != "$expected_names" ]; then
  echo "exports differ: got"; echo "$names"; echo "expected"; echo "$expected_names"; exit 1
fi

imports=$(sed -n 's/^[[:space:]]*DLL Name: \(.*\)$/\1/p' <<<"$dump" | tr 'a-z' 'A-Z' | sort -u | tr '\n' ' ')
allowed=" ADVAPI32.DLL KERNEL32.DLL MSVCRT.DLL WS2_32.DLL "
for dllname in $imports; do
  case "$allowed" in
    *" $dllname "*) ;;
    *) echo "imports a DLL that is not part of Windows: $dllname (all: $imports)"; exit 1 ;;
  esac
done

# KX_ReadCard is the stdcall function with one 4-byte argument: its export
# address is that of the symbol _KX_ReadCard@4.
image_base=$(sed -n 's/^ImageBase[[:space:]]*\([0-9a-fA-F]*\)$/\1/p' <<<"$dump")
rva=$(sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' <<<"$dump" |
      sed -n 's/.*+base\[[[:space:]]*1\][[:space:]]*\([0-9a-fA-F]*\) Export RVA.*/\1/p')
symbol=$("${objdump%objdump}nm" "$dll" | sed -n 's/^\([0-9a-fA-F]*\) T _KX_ReadCard@4$/\1/p')
if [ -z "$rva" ] || [ -z "$symbol" ] || [ $((0x$image_base + 0x$rva)) -ne $((0x$symbol)) ]; then
  echo "ordinal 1 is not the stdcall symbol _KX_ReadCard@4 (rva=$rva base=$image_base symbol=$symbol)"; exit 1
fi
echo "exports: $(tr '\n' ',' <<<"$names") imports: $imports"
