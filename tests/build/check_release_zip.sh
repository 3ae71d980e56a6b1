#!/usr/bin/env bash
# The Windows release as an integrator gets it: the ZIP made by cpack,
# unpacked into an empty folder, then
#  - README.txt's steps followed literally under Wine: the plain read with
#    kxread.exe and the simulated drivers, then the encryption-machine read
#    against hsmsim.exe (its Chinese twin must give the same commands);
#  - a C caller linked at load time against the shipped kxcard.lib and
#    kxcard.h, built with mingw and for the MSVC ABI (clang, lld-link), reads
#    a card; the C host sample builds against the header and reads too, and
#    built as a 64-bit program reads through x64\kxcard.dll (64-bit Wine);
#  - the version resources of every binary, the header's version macros;
#  - stripped binaries whose debug archive symbolises KX_ReadCard's export;
#  - every component linked into the binaries is in THIRD-PARTY-NOTICES.txt;
#  - no import newer than Windows 7.
#   check_release_zip.sh BUILD_DIR WORK_DIR C_COMPILER VERSION
set -euo pipefail
build="$1" work="$2" cc="$3" version="$4"
here="$(cd "$(dirname "$0")" && pwd)"
tools=/usr/bin/i686-w64-mingw32
# Wine with the build tree's environment (cmake/wine-run.sh).
in_wine=("$here/../../cmake/wine-run.sh" --env "$build")
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work"
mkdir -p "$work/package" "$work/unpacked"
(cd "$build" && cpack -G ZIP -B "$work/package" >/dev/null)
zip="$work/package/kxcard-$version-win32.zip"
debug_zip="$work/package/kxcard-$version-win32-debug.zip"
[ -f "$zip" ] && [ -f "$debug_zip" ] || fail "cpack made: $(ls "$work/package")"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
folder="$work/unpacked/kxcard-$version-win32"
for f in kxcard.dll x64/kxcard.dll kxcard.h kxcard.def kxcard.lib hsmconfig.ini integration-guide.md \
         integration-guide.zh-CN.md kxread.exe hsmsim.exe kxhost.exe \
         native-messaging/kxcard.reader.json native-messaging/kxcard.reader.firefox.json README.txt README.zh-CN.txt LICENSE \
         THIRD-PARTY-NOTICES.txt CHANGELOG.md "source/kxcard-$version-source.tar.gz" \
         simulated-drivers/README.txt simulated-drivers/simreader.ini \
         samples/README.md samples/c/read_card.c samples/c/README.md \
         samples/csharp/ReadCard.cs samples/csharp/README.md samples/java/ReadCard.java \
         samples/java/README.md samples/python/read_card.py samples/python/README.md samples/web/index.html; do
  [ -f "$folder/$f" ] || fail "the ZIP lacks $f"
done
[ ! -e "$folder/samples/CMakeLists.txt" ] || fail "the ZIP carries the build rules of the samples"
! ls "$folder"/SSCardDriver_* >/dev/null 2>&1 || fail "simulated drivers stand beside the library in the ZIP"
! ls "$folder"/*.debug >/dev/null 2>&1 || fail "debug files in the release ZIP"
grep -qx "kxcard-$version-source/api/kxcard.h" <<<"$(tar -tzf "$folder/source/kxcard-$version-source.tar.gz")" ||
  fail "the source archive lacks api/kxcard.h"
grep -q "^## $version" "$folder/CHANGELOG.md" || fail "CHANGELOG.md has no entry for $version"
# The newest entry is this version's, as released: no unreleased or
# prepared section.
[ "$(grep -m1 '^## ' "$folder/CHANGELOG.md")" = "## $version" ] ||
  fail "CHANGELOG.md's first entry is \"$(grep -m1 '^## ' "$folder/CHANGELOG.md")\", not \"## $version\""
! grep -qi 'unreleased\|being prepared' "$folder/CHANGELOG.md" || fail "CHANGELOG.md speaks of unreleased changes"

# README.txt's commands: the lines "    > command" in order, with the folder
# that `cd` enters; the command starting hsmsim.exe runs in its own window,
# here in the background until the end. After each kxread.exe the README's
# next '"Message":"..."' line must be in what it printed.
commands() { tr -d '\r' < "$1" | sed -n 's/^    > //p'; }
[ "$(commands "$folder/README.txt")" = "$(commands "$folder/README.zh-CN.txt")" ] ||
  fail "README.txt and README.zh-CN.txt give different commands"
mapfile -t expected < <(tr -d '\r' < "$folder/README.txt" | sed -n 's/^    \("Message":"[^"]*"\)$/\1/p')
sim=""
trap '[ -z "$sim" ] || { kill $sim 2>/dev/null; wait $sim 2>/dev/null; } || true' EXIT
cwd="$work/unpacked" reads=0
while IFS= read -r line; do
  echo "> $line"
  case "$line" in
    "cd "*) cwd="$cwd/${line#cd }" ;;
    hsmsim.exe*)
      (cd "$cwd" && exec "${in_wine[@]}" wine $line >"$work/hsmsim.log" 2>&1) &
      sim=$!
      for _ in $(seq 1 300); do (exec 3<>/dev/tcp/127.0.0.1/9006) 2>/dev/null && break; sleep 0.1; done ;;
    kxread.exe*)
      out=$(cd "$cwd" && "${in_wine[@]}" wine $line 2>&1) || fail "kxread failed: $out"
      [ "$reads" -lt "${#expected[@]}" ] || fail "README.txt says nothing about what read $((reads + 1)) prints"
      grep -qF "${expected[$reads]}" <<<"$out" || fail "no ${expected[$reads]} in: $out"
      reads=$((reads + 1))
      tail -n 1 <<<"$out" ;;
    *) (cd "$cwd" && "${in_wine[@]}" wine cmd /c "$line" >/dev/null) || fail "$line" ;;
  esac
done < <(commands "$folder/README.txt")
[ "$reads" -eq 2 ] || fail "README.txt has $reads reads, expected the plain and the encryption-machine read"
cd "$folder"

# Load-time linking with the shipped import library and header.
check_caller() { # exe
  local out; out=$("${in_wine[@]}" wine "$1" 2>&1) || fail "$1 failed ($?): $out"
  grep -qx "kxcard.h $version" <<<"$(tr -d '\r' <<<"$out")" || fail "$1: header version is not $version: $out"
  grep -q '"Success":true' <<<"$out" || fail "$1 read no card: $out"
  echo "$1: $(head -n 2 <<<"$out" | tr -d '\r' | tr '\n' ' ')"
}
"$cc" -std=c99 -Wall -Wextra -Werror -I. -o link_caller_mingw.exe "$here/link_caller.c" kxcard.lib
check_caller link_caller_mingw.exe
llvm-dlltool -k -m i386 -d "$here/kernel32-caller.def" -l "$work/kernel32.lib"
clang --target=i686-pc-windows-msvc -ffreestanding -fno-stack-protector -O1 -Wall -Werror -I. \
      -c "$here/link_caller.c" -o "$work/link_caller_msvc.obj"
lld-link /nologo /entry:Start /subsystem:console /nodefaultlib /out:link_caller_msvc.exe \
         "$work/link_caller_msvc.obj" kxcard.lib "$work/kernel32.lib"
check_caller link_caller_msvc.exe
# The import libraries that the guide's commands make from the shipped
# kxcard.def link too: mingw's dlltool with ld, llvm-dlltool with lld-link.
"$tools-dlltool" -k -d kxcard.def -l "$work/libkxcard.dll.a"
"$cc" -std=c99 -Wall -Wextra -Werror -I. -o link_caller_dlltool.exe "$here/link_caller.c" \
      "$work/libkxcard.dll.a"
check_caller link_caller_dlltool.exe
llvm-dlltool -k -m i386 -d kxcard.def -l "$work/kxcard-own.lib"
lld-link /nologo /entry:Start /subsystem:console /nodefaultlib /out:link_caller_llvm_dlltool.exe \
         "$work/link_caller_msvc.obj" "$work/kxcard-own.lib" "$work/kernel32.lib"
check_caller link_caller_llvm_dlltool.exe
rm link_caller_*.exe

# The C host sample (run-time loading) against the ZIP's header.
"$cc" -std=c99 -Wall -Wextra -Werror -I. -o samples/c/read_card.exe samples/c/read_card.c
out=$("${in_wine[@]}" wine samples/c/read_card.exe ./kxcard.dll 2>&1) || fail "the C sample failed: $out"
grep -q "^Name: 张三" <<<"$out" || fail "the C sample printed no name: $out"
# The same sample as a 64-bit host: x64\kxcard.dll by default, in the 64-bit
# prefix, whose reading process is the ZIP's kxhost.exe.
x86_64-w64-mingw32-gcc -std=c99 -Wall -Wextra -Werror -I. -o read_card64.exe samples/c/read_card.c
out=$(KX_WINE64=1 "${in_wine[@]}" wine read_card64.exe 2>&1) || fail "the 64-bit C sample failed: $out"
grep -q "^Name: 张三" <<<"$out" || fail "the 64-bit C sample printed no name: $out"
rm -f read_card64.exe

# Version resources.
binaries=(kxcard.dll kxread.exe hsmsim.exe kxhost.exe simulated-drivers/SSCardDriver_*_KX.dll)
binaries64=(x64/kxcard.dll)
specs=(kxcard.dll x64/kxcard.dll kxread.exe hsmsim.exe kxhost.exe)
for d in simulated-drivers/SSCardDriver_*_KX.dll; do specs+=("$d=simreader.dll"); done
python3 "$here/check_version_info.py" "$version" "${specs[@]}"

# Stripped, with their debug information in the debug archive: unpacked
# over the release, addr2line follows kxcard.dll's .gnu_debuglink.
for b in "${binaries[@]}" "${binaries64[@]}"; do
  objdump="$tools-objdump"
  case "$b" in x64/*) objdump=x86_64-w64-mingw32-objdump ;; esac
  sections=$("$objdump" -h "$b")
  ! grep -q ' \.debug_' <<<"$sections" || fail "$b is not stripped"
  grep -q ' \.gnu_debuglink' <<<"$sections" || fail "$b has no .gnu_debuglink"
done
dump=$("$tools-objdump" -p kxcard.dll)
image_base=$(sed -n 's/^ImageBase[[:space:]]*\([0-9a-fA-F]*\)$/\1/p' <<<"$dump")
rva=$(sed -n 's/.*+base\[[[:space:]]*1\][[:space:]]*\([0-9a-fA-F]*\) Export RVA.*/\1/p' <<<"$dump")
address=$(printf '%x' $((0x$image_base + 0x$rva)))
(cd "$work/unpacked" && cmake -E tar xf "$debug_zip")
for b in "${binaries[@]}" "${binaries64[@]}"; do
  [ -f "$b.debug" ] || fail "the debug ZIP lacks $b.debug"
done
where=$("$tools-addr2line" -f -e kxcard.dll "$address" | tr '\n' ' ')
grep -q 'KX_ReadCard.*api/exports\.cpp:[0-9]' <<<"$where" ||
  fail "KX_ReadCard's export at $address symbolises as: $where"
echo "KX_ReadCard (ordinal 1, $address): $where"

# The release and its debug files name no folder of the builder.
"$here/check_no_builder_paths.sh" "$build" "$work/unpacked"

# Every linked component is in the notices; Windows 7 is enough.
python3 "$here/check_linked_components.py" THIRD-PARTY-NOTICES.txt \
        "$build"/linkmaps/{kxcard,kxcard64,kxread,hsmsim,kxhost,simreader}.map
"$here/check_windows_version.sh" "$tools-objdump" "${binaries[@]}"
"$here/check_windows_version.sh" x86_64-w64-mingw32-objdump "${binaries64[@]}"
