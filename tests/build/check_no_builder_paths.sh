#!/usr/bin/env bash
# No shipped file names a folder of the machine that built it: the source
# tree, the build tree, the source packages' cache. Binaries and debug files
# carry neutral prefixes instead (-ffile-prefix-map).
#   check_no_builder_paths.sh BUILD_DIR FOLDER...
set -euo pipefail
build="$(cd "$1" && pwd)"
shift
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
cache=$(sed -n 's/^KX_SOURCE_CACHE:PATH=//p' "$build/CMakeCache.txt")
[ -n "$cache" ] || { echo "FAIL: no KX_SOURCE_CACHE in $build/CMakeCache.txt"; exit 1; }
found=$(grep -rlaF -e "$source_dir/" -e "$build/" -e "$cache/" "$@" || true)
if [ -n "$found" ]; then
  echo "FAIL: files that name the builder's folders ($source_dir, $build, $cache):"
  printf '%s\n' "$found"
  exit 1
fi
echo "no builder's folder in $(find "$@" -type f | wc -l) shipped files"
