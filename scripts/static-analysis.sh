#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) and cppcheck over the project's own
# sources: not the generated binding, not third-party code. Fails on any
# finding. Usage: scripts/static-analysis.sh BUILD_DIR (with compile_commands.json
# of a Linux build).
set -euo pipefail
cd "$(dirname "$0")/.."
build="$1"

# The Win32 platform files need windows.h, which the Linux compile database
# lacks; cppcheck reads them below.
mapfile -t tidy_files < <(git ls-files '*.cpp' | grep -v -E '^(tests|samples|bench|fuzz)/|^platform/win32/')
mapfile -t all_files < <(git ls-files '*.cpp' | grep -v -E '^(tests|samples|bench|fuzz)/')

# The compile database without the g++-only flag that clang does not know.
mkdir -p "$build/clang-tidy"
sed 's/ -fno-gnu-unique//g' "$build/compile_commands.json" > "$build/clang-tidy/compile_commands.json"

jobs=$(nproc 2>/dev/null || echo 2)
run-clang-tidy -p "$build/clang-tidy" -quiet -j "$jobs" "${tidy_files[@]/#/$PWD/}" > "$build/clang-tidy.log" 2>&1 || {
  grep -E 'warning:|error:' "$build/clang-tidy.log" | grep -v '^/usr' | sort -u
  echo "clang-tidy: findings above"; exit 1
}
echo "clang-tidy: ${#tidy_files[@]} files, no finding"

cppcheck --enable=warning,style,performance,portability --std=c++17 --language=c++ \
  --inline-suppr --quiet -I . --suppress=missingIncludeSystem --suppress=missingInclude \
  --error-exitcode=1 "${all_files[@]}"
echo "cppcheck: ${#all_files[@]} files, no finding"
