#!/usr/bin/env bash
# The Linux binaries of a release load on glibc 2.28 and newer with nothing
# else installed: each names only libc.so.6, libm.so.6, libdl.so.2,
# libpthread.so.0 and the dynamic loader (on x86_64 __tls_get_addr, which the
# linked-in libstdc++ calls, lives there), asks for no glibc version above 2.28 and for no version of
# libstdc++ or libgcc (both are linked in), and is built for the release's
# architecture. libkxcard.so.1 has that SONAME and exports KX_ReadCard and
# TestConnect only. Prints what it found, one line per binary.
#   check_linux_binaries.sh READELF ARCH FILE...
set -euo pipefail
readelf="$1" arch="$2"
shift 2
floor=2.28
case "$arch" in
  x86_64) machine="Advanced Micro Devices X86-64" loader=ld-linux-x86-64.so.2 ;;
  aarch64) machine="AArch64" loader=ld-linux-aarch64.so.1 ;;
  *) echo "unknown architecture $arch"; exit 2 ;;
esac

status=0
fail() { echo "FAIL: $*"; status=1; }

for file in "$@"; do
  name=$(basename "$file")
  [ -f "$file" ] || { fail "$file is missing"; continue; }
  got_machine=$("$readelf" -h "$file" | sed -n 's/^ *Machine: *//p')
  [ "$got_machine" = "$machine" ] || fail "$name is built for $got_machine, not $arch"

  needed=$("$readelf" -d -W "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  for lib in $needed; do
    case "$lib" in
      libc.so.6|libm.so.6|libdl.so.2|libpthread.so.0|"$loader") ;;
      *) fail "$name needs $lib" ;;
    esac
  done

  # Every version the loader checks before it runs anything.
  versions=$("$readelf" -V -W "$file" | sed -n '/Version needs section/,$p' |
             sed -n 's/.*Name: \([^ ]*\).*/\1/p' | sort -u)
  glibc=$(grep '^GLIBC_[0-9]' <<<"$versions" | sed 's/^GLIBC_//' | sort -V | tail -n 1 || true)
  others=$(grep -E '^(GLIBCXX|CXXABI|GCC)_' <<<"$versions" | sort -V | tr '\n' ' ' || true)
  if [ -n "$glibc" ] && [ "$(printf '%s\n%s\n' "$glibc" "$floor" | sort -V | tail -n 1)" != "$floor" ]; then
    fail "$name needs GLIBC_$glibc, above $floor:"
    "$readelf" --dyn-syms -W "$file" | grep -E "@GLIBC_($(sed 's/\./\\./g' <<<"$glibc"))" || true
  fi
  [ -z "$others" ] || fail "$name needs runtime versions: $others"
  echo "$name: NEEDED $(tr '\n' ' ' <<<"$needed")| GLIBC_${glibc:-none} | libstdc++/libgcc versions: ${others:-none}"

  if [ "$name" = libkxcard.so.1 ]; then
    soname=$("$readelf" -d -W "$file" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
    [ "$soname" = libkxcard.so.1 ] || fail "libkxcard.so.1 has the SONAME '$soname'"
    exports=$("$readelf" --dyn-syms -W "$file" |
              awk '$7 != "UND" && $7 != "Ndx" && ($5 == "GLOBAL" || $5 == "WEAK") { print $8 }' |
              sort | tr '\n' ' ')
    [ "$exports" = "KX_ReadCard TestConnect " ] || fail "libkxcard.so.1 exports: $exports"
  fi
done
exit $status
