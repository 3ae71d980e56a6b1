#!/usr/bin/env bash
# The Linux release's documents, licences, source and debug archive, as
# unpacked by an integrator: README.txt, LICENSE, THIRD-PARTY-NOTICES.txt
# (listing every component linked into its binaries), CHANGELOG.md, the
# project's source; stripped binaries whose debug archive, unpacked over
# the release, symbolises KX_ReadCard to api/exports.cpp.
#   check_release_tarball_extras.sh BUILD_DIR WORK_DIR VERSION SYSTEM_PROCESSOR
set -euo pipefail
build="$1" work="$2" version="$3" arch="$4"
here="$(cd "$(dirname "$0")" && pwd)"
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work"; mkdir -p "$work/package" "$work/unpacked"
(cd "$build" && cpack -G TGZ -B "$work/package" >/dev/null)
name="kxcard-$version-linux-$arch"
for a in "$name.tar.gz" "$name-debug.tar.gz"; do
  [ -f "$work/package/$a" ] || fail "cpack made no $a"
  tar -xzf "$work/package/$a" -C "$work/unpacked"
done
cd "$work/unpacked/$name"
for f in README.txt README.zh-CN.txt LICENSE THIRD-PARTY-NOTICES.txt CHANGELOG.md \
         "source/kxcard-$version-source.tar.gz" simulated-drivers/encryption-machine/hsmconfig.ini; do
  [ -f "$f" ] || fail "the archive lacks $f"
done
grep -q "^## $version" CHANGELOG.md || fail "CHANGELOG.md has no entry for $version"
# The newest entry is this version's, as released: no unreleased or
# prepared section.
[ "$(grep -m1 '^## ' CHANGELOG.md)" = "## $version" ] ||
  fail "CHANGELOG.md's first entry is \"$(grep -m1 '^## ' CHANGELOG.md)\", not \"## $version\""
! grep -qi 'unreleased\|being prepared' CHANGELOG.md || fail "CHANGELOG.md speaks of unreleased changes"
library=$(readlink -f libkxcard.so)
for b in "$library" kxread hsmsim kxhost simulated-drivers/SSCardDriver_*_KX.so; do
  sections=$(readelf -S "$b")
  ! grep -q ' \.debug_info' <<<"$sections" || fail "$b is not stripped"
  grep -q ' \.gnu_debuglink' <<<"$sections" || fail "$b has no .gnu_debuglink"
done
address=$(nm -D --defined-only "$library" | awk '/ KX_ReadCard$/ {print $1; exit}')
where=$(addr2line -f -e "$library" "$address" | tr '\n' ' ')
grep -q 'KX_ReadCard.*api/exports\.cpp:[0-9]' <<<"$where" || fail "KX_ReadCard at $address symbolises as: $where"
echo "KX_ReadCard ($address): $where"
# The release and its debug files name no folder of the builder.
"$here/check_no_builder_paths.sh" "$build" "$work/unpacked"
python3 "$here/check_linked_components.py" THIRD-PARTY-NOTICES.txt \
        "$build"/linkmaps/{kxcard,kxread,hsmsim,kxhost,simreader}.map
