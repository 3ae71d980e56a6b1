#!/usr/bin/env bash
# Installs what building and testing kxcard needs on Debian 12, and fetches the
# source packages that the builds compile. Quick when all is present.
# This is the only place that knows package names.
set -euo pipefail

KX_CACHE="${KXCARD_CACHE:-$HOME/.cache/kxcard}"
SRC_DIR="$KX_CACHE/src"

need_pkgs=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev
  gsoap
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine wine32:i386 wine64
  # c_936.nls, Wine's data of code page 936: the Linux builds generate their
  # conversion tables from it
  libwine:i386
  g++-aarch64-linux-gnu qemu-user libc6:arm64
  zip unzip xz-utils
  python3
  clang libclang-rt-14-dev clang-tidy cppcheck valgrind
  lld llvm
  libbenchmark-dev time
  mono-mcs mono-runtime libmono-i18n4.0-all
  libjna-java
  chromium
)

missing=()
for p in "${need_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

updated=0
apt_update() { [ "$updated" -eq 1 ] || { as_root apt-get update -qq; updated=1; }; }

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  # wine32 is i386; libc6:arm64 gives the aarch64 programs run under qemu
  # glibc's character-set modules (GBK), which the cross toolchain lacks.
  for arch in i386 arm64; do
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      as_root dpkg --add-architecture "$arch"
    fi
  done
  apt_update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A JDK for the Java host sample, unless one is there already.
if ! command -v javac >/dev/null 2>&1; then
  apt_update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends default-jdk-headless >/dev/null
fi

# Node.js and npm, for the interoperability test against an independent SOAP
# stack. Debian's packages unless a Node.js with npm is there already.
if ! command -v npm >/dev/null 2>&1; then
  apt_update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi

# Source packages: jsoncpp and the gSOAP runtime, compiled by every build.
# The Debian tarball comes with it: its debian/copyright is the notice of
# what the builds compile from the source package.
fetch_source() { # name source-name
  local name="$1" source="$2"
  if compgen -G "$SRC_DIR/${source}_*.orig.tar.gz" >/dev/null &&
     compgen -G "$SRC_DIR/${source}_*.debian.tar.*" >/dev/null; then return; fi
  local srcs=/etc/apt/sources.list.d/debian.sources
  if [ -f "$srcs" ] && ! grep -q 'deb-src' "$srcs"; then
    as_root sed -i 's/^Types: deb$/Types: deb deb-src/' "$srcs"
    updated=0
  fi
  apt_update
  mkdir -p "$SRC_DIR"
  (cd "$SRC_DIR" && apt-get source --download-only -qq "$name" >/dev/null)
}
fetch_source libjsoncpp-dev libjsoncpp
fetch_source gsoap gsoap

# Unpack each orig tarball once into a fixed folder name.
unpack() { # glob dest
  local tgz; tgz=$(compgen -G "$SRC_DIR/$1" | head -n 1)
  [ -d "$SRC_DIR/$2" ] && return
  local tmp="$SRC_DIR/.unpack.$$"; rm -rf "$tmp"; mkdir -p "$tmp"
  tar -xzf "$tgz" -C "$tmp"
  mv "$tmp"/* "$SRC_DIR/$2"; rm -rf "$tmp"
}
unpack 'libjsoncpp_*.orig.tar.gz' jsoncpp
unpack 'gsoap_*.orig.tar.gz' gsoap

# Each source package's debian/copyright, beside its sources:
# debian/<source-name>/copyright (read by packaging/third_party_notices.py).
unpack_copyright() { # source-name
  local dest="$SRC_DIR/debian/$1"
  [ -f "$dest/copyright" ] && return
  local txz; txz=$(compgen -G "$SRC_DIR/$1_*.debian.tar.*" | sort | tail -n 1)
  mkdir -p "$dest"
  tar -xf "$txz" -O debian/copyright > "$dest/copyright.tmp"
  mv "$dest/copyright.tmp" "$dest/copyright"
}
unpack_copyright libjsoncpp
unpack_copyright gsoap

# The npm packages of the interoperability test, as its lock file pins them,
# installed outside the tree; again only when the lock file changed or the
# install is incomplete.
INTEROP_SRC="$(cd "$(dirname "$0")/.." && pwd)/tests/hsm/interop"
NODE_DIR="$KX_CACHE/node/interop"
if [ ! -f "$NODE_DIR/node_modules/soap/package.json" ] ||
   ! cmp -s "$INTEROP_SRC/package-lock.json" "$NODE_DIR/installed-package-lock.json"; then
  echo "setup: installing the npm packages of the interoperability test" >&2
  mkdir -p "$NODE_DIR"
  rm -f "$NODE_DIR/installed-package-lock.json"
  cp "$INTEROP_SRC/package.json" "$INTEROP_SRC/package-lock.json" "$NODE_DIR/"
  (cd "$NODE_DIR" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$NODE_DIR/package-lock.json" "$NODE_DIR/installed-package-lock.json"
fi

# playwright-core for the browser test of kxhost, the same way.
BROWSER_SRC="$(cd "$(dirname "$0")/.." && pwd)/tests/kxhost/browser"
BROWSER_DIR="$KX_CACHE/node/kxhost-browser"
if [ ! -f "$BROWSER_DIR/node_modules/playwright-core/package.json" ] ||
   ! cmp -s "$BROWSER_SRC/package-lock.json" "$BROWSER_DIR/installed-package-lock.json"; then
  echo "setup: installing the npm packages of the browser test" >&2
  mkdir -p "$BROWSER_DIR"
  rm -f "$BROWSER_DIR/installed-package-lock.json"
  cp "$BROWSER_SRC/package.json" "$BROWSER_SRC/package-lock.json" "$BROWSER_DIR/"
  (cd "$BROWSER_DIR" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$BROWSER_DIR/package-lock.json" "$BROWSER_DIR/installed-package-lock.json"
fi

echo "$SRC_DIR"
