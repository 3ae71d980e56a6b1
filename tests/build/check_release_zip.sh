#!/usr/bin/env bash
# The Windows release as an integrator gets it: the ZIP unpacked into an empty
# folder, the simulated drivers copied in beside the library with a
# configuration, and a card read with kxread.exe under Wine, in the plain mode
# and in the encryption-machine mode against the hsmsim.exe of the ZIP. With
# a C compiler given, the C host sample of the ZIP is built against the ZIP's
# header and reads the card too.
#   check_release_zip.sh BUILD_DIR WORK_DIR [C_COMPILER]
set -euo pipefail
build="$1" work="$2" cc="${3:-}"
wine() { env WINEPREFIX="$build/wineprefix" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 WINEDEBUG=-all wine "$@"; }

rm -rf "$work"
mkdir -p "$work/package" "$work/unpacked"
(cd "$build" && cpack -G ZIP -B "$work/package" >/dev/null)
zip=$(ls "$work"/package/kxcard-*-win32.zip)
(cd "$work/unpacked" && cmake -E tar xf "$zip")
folder=$(ls -d "$work"/unpacked/kxcard-*-win32)
for f in kxcard.dll kxcard.h kxcard.def kxcard.lib hsmconfig.ini integration-guide.md \
         integration-guide.zh-CN.md kxread.exe hsmsim.exe simulated-drivers/README.txt \
         simulated-drivers/simreader.ini samples/README.md samples/c/read_card.c samples/c/README.md \
         samples/csharp/ReadCard.cs samples/csharp/README.md samples/java/ReadCard.java \
         samples/java/README.md samples/python/read_card.py samples/python/README.md; do
  [ -f "$folder/$f" ] || { echo "the ZIP lacks $f"; exit 1; }
done
if [ -e "$folder/samples/CMakeLists.txt" ]; then
  echo "the ZIP carries the build rules of the samples"; exit 1
fi
if ls "$folder"/SSCardDriver_* >/dev/null 2>&1; then
  echo "simulated drivers stand beside the library in the ZIP"; exit 1
fi

cp "$folder"/simulated-drivers/SSCardDriver_*_KX.dll "$folder/"
cd "$folder"

# read EXPECTED_MESSAGE: kxread must exit 0 and print the message.
read_card() {
  local out
  out=$(wine kxread.exe 2>&1) || { echo "kxread failed:"; echo "$out"; exit 1; }
  grep -q "\"Message\":\"$1\"" <<<"$out" || { echo "no $1 in:"; echo "$out"; exit 1; }
  echo "$out" | tail -n 1
}

printf '%s\r\n' '[reader]' 'types=3' > simreader.ini
sed -e 's/^HSM=.*/HSM=0\r/' hsmconfig.ini > hsmconfig.plain && mv hsmconfig.plain hsmconfig.ini
read_card "Psam卡读卡成功"

if [ -n "$cc" ]; then
  "$cc" -std=c99 -Wall -Wextra -Werror -I. -o samples/c/read_card.exe samples/c/read_card.c
  out=$(wine samples/c/read_card.exe ./kxcard.dll 2>&1) || { echo "the C sample failed:"; echo "$out"; exit 1; }
  grep -q "^Name: 张三" <<<"$out" || { echo "the C sample printed no name:"; echo "$out"; exit 1; }
fi

printf '%s\r\n' '[reader]' 'types=3' '[ReadCardBas]' 'code=-2202' > simreader.ini
(exec env WINEPREFIX="$build/wineprefix" WINEDEBUG=-all wine hsmsim.exe --port 0 --port-file hsmsim.port --idle-exit 60 >hsmsim.log 2>&1) &
sim=$!
trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 1 300); do [ -s hsmsim.port ] && break; sleep 0.1; done
port=$(tr -d '\r\n' < hsmsim.port)
sed -e 's/^HSM=.*/HSM=1\r/' -e "s/^Port=.*/Port=$port\r/" hsmconfig.ini > hsmconfig.hsm
mv hsmconfig.hsm hsmconfig.ini
read_card "加密机读卡成功"
