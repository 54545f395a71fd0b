#!/usr/bin/env bash
# The build configures with only what run.sh installs: without GoogleTest and Benchmark
# the tests and benchmarks are left out, and the programs still build.
set -euo pipefail
src=$1 dir=$2
rm -rf "$dir"
if ! cmake -S "$src" -B "$dir" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
     >"$dir.log" 2>&1; then
  cat "$dir.log" >&2
  echo "FAIL: the build does not configure without GoogleTest and Benchmark" >&2
  exit 1
fi
grep -q 'GoogleTest not found' "$dir.log" || { echo "FAIL: no line says the tests are left out" >&2; exit 1; }
for program in intro_a intro_b intro_c modplay; do
  grep -q "/$program/CMakeFiles/$program.dir" "$dir/CMakeFiles/TargetDirectories.txt" ||
    { echo "FAIL: $program is not configured" >&2; exit 1; }
done
rm -rf "$dir" "$dir.log"
echo "configured without the test packages"
