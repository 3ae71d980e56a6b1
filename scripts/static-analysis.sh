#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) and cppcheck over the project's own
# sources: not the generated binding, not third-party code. Fails on any
# finding. Usage: scripts/static-analysis.sh BUILD_DIR (with compile_commands.json
# of a Linux build).
set -euo pipefail
cd "$(dirname "$0")/.."
build="$1"

# The Win32 files need windows.h, which the Linux compile database lacks:
# clang-tidy reads them with mingw-w64's headers below. The repairs of shipped
# binaries are not in a plain build's database either.
mapfile -t tidy_files < <(git ls-files '*.cpp' | grep -v -E '^(tests|samples|bench|fuzz)/|/win32/')
mapfile -t win32_files < <(git ls-files 'platform/win32/*.cpp' 'shipped/win32/*.cpp')
mapfile -t c_files < <(git ls-files 'shipped/*.c')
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

# The same checks over the Win32 seam and the Windows repair, for the 32-bit
# mingw-w64 target with its own headers, and over the glibc floor.
mingw_cxx=/usr/lib/gcc/i686-w64-mingw32/12-win32/include/c++
for f in "${win32_files[@]}"; do
  clang-tidy --quiet "$f" -- --target=i686-w64-mingw32 -std=c++17 -I . \
    -isystem "$mingw_cxx" -isystem "$mingw_cxx/i686-w64-mingw32" \
    -isystem /usr/i686-w64-mingw32/include
done > "$build/clang-tidy-win32.log" 2>&1 || {
  grep -E 'warning:|error:' "$build/clang-tidy-win32.log" | grep -v '^/usr' | sort -u
  echo "clang-tidy (win32): findings above"; exit 1
}
for f in "${c_files[@]}"; do clang-tidy --quiet "$f" -- -std=gnu11; done \
  > "$build/clang-tidy-c.log" 2>&1 || {
  grep -E 'warning:|error:' "$build/clang-tidy-c.log" | grep -v '^/usr' | sort -u
  echo "clang-tidy (C): findings above"; exit 1
}
echo "clang-tidy: ${#win32_files[@]} Win32 files and ${#c_files[@]} C files, no finding"

cppcheck --enable=warning,style,performance,portability --std=c++17 --language=c++ \
  --inline-suppr --quiet -I . --suppress=missingIncludeSystem --suppress=missingInclude \
  --error-exitcode=1 "${all_files[@]}"
cppcheck --enable=warning,style,performance,portability --std=c11 --language=c \
  --inline-suppr --quiet --suppress=missingIncludeSystem --suppress=missingInclude \
  --error-exitcode=1 "${c_files[@]}"
echo "cppcheck: ${#all_files[@]} C++ files and ${#c_files[@]} C files, no finding"
