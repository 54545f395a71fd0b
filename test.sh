#!/usr/bin/env bash
# ./test.sh: installs what is missing, builds, and passes the tests, first in a plain build,
# then in one with AddressSanitizer and UndefinedBehaviorSanitizer. A passing build says so
# in a few lines; a failing one shows its errors or its failed tests in full.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
jobs=$(nproc)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# Read only by the sanitizer build.
export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# build_and_test NAME DIR [cmake options...]
build_and_test() {
  local name=$1 dir=$2
  shift 2
  local start=$SECONDS
  if ! scripts/build.sh "$dir" "$@" >"$logs/$name.build" 2>&1; then
    grep -E -A3 'error|Error' "$logs/$name.build" | head -n 80 >&2
    echo "$name build: the build failed (full log above, cut to 80 lines)" >&2
    return 1
  fi
  local warnings
  warnings=$(grep -c 'warning:' "$logs/$name.build" || true)
  if (cd "$dir" && ctest -j "$jobs" >"$logs/$name.test" 2>&1); then
    local summary skipped
    summary=$(grep -E '^[0-9]+% tests passed' "$logs/$name.test" || echo "tests passed")
    skipped=$(grep -E '\(Skipped\)' "$logs/$name.test" | sed -E 's/^[[:space:]]*[0-9]+ - /  skipped: /' || true)
    echo "$name build: $summary, in $((SECONDS - start)) s$([ "$warnings" -gt 0 ] && echo "; $warnings compiler warnings")"
    [ -z "$skipped" ] || echo "$skipped"
    if [ "$warnings" -gt 0 ]; then grep 'warning:' "$logs/$name.build" | sort -u | head -n 20; fi
  else
    (cd "$dir" && ctest --rerun-failed --output-on-failure -j "$jobs") >&2 || true
    grep -E '^[0-9]+% tests passed|^[[:space:]]+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Child aborted|Exception)' \
      "$logs/$name.test" >&2 || true
    echo "$name build: tests failed (their output above)" >&2
    return 1
  fi
}

build_and_test plain build
build_and_test sanitizer build-asan -DINTROS_SANITIZE=ON -DINTROS_BENCH=OFF
