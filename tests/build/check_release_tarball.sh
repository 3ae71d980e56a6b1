#!/usr/bin/env bash
# A Linux release as an integrator gets it: the tar.gz unpacked into an empty
# folder; its binaries checked for what they need of the system
# (check_linux_binaries.sh); the simulated drivers copied in beside the
# library with a configuration, and a card read with the archive's kxread in
# the plain mode and in the encryption-machine mode against its hsmsim; then
# the C host sample built against the unpacked release, once with pkg-config
# and once with find_package(kxcard), linked with the library (KXCARD_LINKED),
# and run from elsewhere to read the card. Programs of a cross build run under the emulator.
#   check_release_tarball.sh BUILD_DIR WORK_DIR ARCH READELF C_COMPILER SAMPLE_PROJECT
#       [--toolchain FILE] [--emulator "COMMAND ARGS"]
set -euo pipefail
build="$1" work="$2" arch="$3" readelf="$4" cc="$5" sample_project="$6"
shift 6
toolchain="" emulator=""
while [ $# -gt 0 ]; do
  case "$1" in
    --toolchain) toolchain="$2"; shift 2 ;;
    --emulator) emulator="$2"; shift 2 ;;
    *) echo "unknown argument $1"; exit 2 ;;
  esac
done
here="$(cd "$(dirname "$0")" && pwd)"
# The emulator's words, split on purpose.
run() { ${emulator:+$emulator} "$@"; }

rm -rf "$work"
mkdir -p "$work/package" "$work/unpacked"
(cd "$build" && cpack -G TGZ -B "$work/package" >/dev/null)
tgz=$(ls "$work"/package/kxcard-*-linux-"$arch".tar.gz)
tar -xzf "$tgz" -C "$work/unpacked"
folder=$(ls -d "$work"/unpacked/kxcard-*-linux-"$arch")
for f in libkxcard.so.1 kxcard.h hsmconfig.ini integration-guide.md integration-guide.zh-CN.md \
         kxread hsmsim kxhost native-messaging/kxcard.reader.json lib/pkgconfig/kxcard.pc lib/cmake/kxcard/kxcardConfig.cmake \
         lib/cmake/kxcard/kxcardConfigVersion.cmake simulated-drivers/README.txt \
         simulated-drivers/simreader.ini samples/README.md samples/c/read_card.c \
         samples/csharp/ReadCard.cs samples/java/ReadCard.java samples/python/read_card.py samples/web/index.html; do
  [ -f "$folder/$f" ] || { echo "the archive lacks $f"; exit 1; }
done
[ "$(readlink "$folder/libkxcard.so")" = libkxcard.so.1 ] ||
  { echo "libkxcard.so is not a link to libkxcard.so.1"; exit 1; }
[ ! -e "$folder/samples/CMakeLists.txt" ] || { echo "the archive carries the samples' build rules"; exit 1; }
if ls "$folder"/SSCardDriver_* >/dev/null 2>&1; then
  echo "simulated drivers stand beside the library in the archive"; exit 1
fi
drivers=()
for t in MH DC WX SJ MT3; do drivers+=("$folder/simulated-drivers/SSCardDriver_${t}_KX.so"); done
"$here/check_linux_binaries.sh" "$readelf" "$arch" \
  "$folder/libkxcard.so.1" "$folder/kxread" "$folder/hsmsim" "$folder/kxhost" "${drivers[@]}"

cp "${drivers[@]}" "$folder/"
cd "$folder"

# expect OUTPUT MESSAGE: the output shows the message and the card holder.
expect() {
  grep -qF "$2" <<<"$1" || { echo "no $2 in:"; echo "$1"; exit 1; }
  grep -qF "张三" <<<"$1" || { echo "no card holder in:"; echo "$1"; exit 1; }
}

printf '%s\r\n' '[reader]' 'types=3' > simreader.ini
sed -e 's/^HSM=.*/HSM=0\r/' hsmconfig.ini > hsmconfig.plain && mv hsmconfig.plain hsmconfig.ini
out=$(run ./kxread 2>&1) || { echo "kxread failed:"; echo "$out"; exit 1; }
expect "$out" '"Message":"Psam卡读卡成功"'
echo "kxread, plain mode: $(tail -n 1 <<<"$out" | cut -c1-100)..."
# A folder with libkxcard.so.1 alone: kxread finds it under that name.
mv libkxcard.so libkxcard.so.away
out=$(run ./kxread 2>&1) || { echo "kxread without libkxcard.so failed:"; echo "$out"; exit 1; }
mv libkxcard.so.away libkxcard.so
expect "$out" '"Message":"Psam卡读卡成功"'
echo "kxread with libkxcard.so.1 alone: read the card"

# The C sample calls the linked library, which the loader finds by its SONAME
# through the program's run path $ORIGIN, as the guide shows it: in a
# deployment folder of its own, with the release's copy out of the way, it
# loads the deployment's library.
# check_sample PROGRAM HOW
check_sample() {
  local dynamic; dynamic=$("$readelf" -d "$1")
  grep -q 'NEEDED.*\[libkxcard\.so\.1\]' <<<"$dynamic" ||
    { echo "the sample built with $2 does not link libkxcard.so.1"; exit 1; }
  local runpath; runpath=$(sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p' <<<"$dynamic")
  # shellcheck disable=SC2016  # the run path is the literal $ORIGIN
  [ "$runpath" = '$ORIGIN' ] || { echo "the sample built with $2 has the run path '$runpath'"; exit 1; }
  local deploy="$work/deploy-${1##*/}"
  rm -rf "$deploy"; mkdir -p "$deploy"
  cp "$1" libkxcard.so.1 hsmconfig.ini simreader.ini SSCardDriver_*_KX.so "$deploy/"
  mv libkxcard.so.1 libkxcard.so.1.away
  local out status=0
  out=$(cd "$work" && run "$deploy/${1##*/}" 2>&1) || status=$?
  mv libkxcard.so.1.away libkxcard.so.1
  [ "$status" -eq 0 ] || { echo "the sample built with $2 failed:"; echo "$out"; exit 1; }
  expect "$out" "Message: Psam卡读卡成功"
  echo "C sample built with $2: read the card in its deployment folder"
}

export PKG_CONFIG_LIBDIR="$folder/lib/pkgconfig"
[ "$(pkg-config --modversion kxcard)" = "$(sed -n 's/^Version: //p' lib/pkgconfig/kxcard.pc)" ]
# shellcheck disable=SC2046  # pkg-config's words are separate arguments
"$cc" -std=c99 -Wall -Wextra -Werror -DKXCARD_LINKED $(pkg-config --cflags kxcard) \
  -o "$work/read_card_pkgconfig" samples/c/read_card.c $(pkg-config --libs kxcard) \
  -Wl,-rpath,'$ORIGIN'
check_sample "$work/read_card_pkgconfig" pkg-config

cmake_args=(-S "$sample_project" -B "$work/sample-cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release
            "-DCMAKE_PREFIX_PATH=$folder" "-DKX_SAMPLE_SOURCE=$folder/samples/c/read_card.c")
# A cross toolchain confines the search to its own root: there the folder
# is named directly.
[ -z "$toolchain" ] || cmake_args+=("-DCMAKE_TOOLCHAIN_FILE=$toolchain"
                                    "-Dkxcard_DIR=$folder/lib/cmake/kxcard")
cmake "${cmake_args[@]}" >/dev/null
cmake --build "$work/sample-cmake" >/dev/null
check_sample "$work/sample-cmake/read_card" "find_package(kxcard)"

# The encryption-machine mode against the archive's hsmsim.
printf '%s\r\n' '[reader]' 'types=3' '[ReadCardBas]' 'code=-2202' > simreader.ini
(exec ${emulator:+$emulator} ./hsmsim --port 0 --port-file hsmsim.port --idle-exit 60 >hsmsim.log 2>&1) &
sim=$!
trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 1 300); do [ -s hsmsim.port ] && break; sleep 0.1; done
port=$(tr -d '\r\n' < hsmsim.port)
sed -e 's/^HSM=.*/HSM=1\r/' -e "s/^Port=.*/Port=$port\r/" hsmconfig.ini > hsmconfig.hsm
mv hsmconfig.hsm hsmconfig.ini
out=$(run ./kxread 2>&1) || { echo "kxread failed:"; echo "$out"; cat hsmsim.log; exit 1; }
expect "$out" '"Message":"加密机读卡成功"'
echo "kxread, encryption-machine mode: $(tail -n 1 <<<"$out" | cut -c1-100)..."
