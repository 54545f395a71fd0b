#!/usr/bin/env bash
# ./test.sh: installs what is missing, builds, and passes the tests, first in a plain build,
# then in one with AddressSanitizer and UndefinedBehaviorSanitizer; then a short run of each
# fuzz target (clang's libFuzzer, build-fuzz/); then the web build (build-web/), against
# the plain build's programs in Node and as pages in headless Chromium. A passing build says so in a few lines; a
# failing one shows its errors or its failed tests in full. Each test program also runs
# once as a whole in shuffled order. Without the real song modules the tests that play
# them fail, unless INTROS_ALLOW_NO_MODS=1 says that is meant; they are then skipped and
# counted.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh --test
jobs=$(nproc)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# Read only by the sanitizer build.
export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# shuffled NAME DIR: each test program once more, whole and in a random order. ctest runs
# every test in a process of its own, which hides a test that needs another one's leftovers
# or spoils the state of the next. Prints the failed programs with their failures.
shuffled() {
  local name=$1 dir=$2 seed=$((RANDOM % 99999 + 1)) program failed=0
  for program in "$dir"/tests/*_tests; do
    [ -x "$program" ] && echo "$program"
  done | xargs -P "$jobs" -I{} sh -c '"$1" --gtest_shuffle --gtest_random_seed="$2" --gtest_brief=1 \
      >"$3.$(basename "$1")" 2>&1 || echo "$1"' _ {} "$seed" "$logs/$name.shuffled" >"$logs/$name.shuffled" || true
  while read -r program; do
    failed=1
    grep -E -B2 -A12 'Failure|FAILED|ERROR|runtime error' "$logs/$name.shuffled.$(basename "$program")" | head -n 60 >&2
    echo "$name build: $(basename "$program") fails when its tests run in one process in shuffled order;" \
      "repeat with: $program --gtest_shuffle --gtest_random_seed=$seed" >&2
  done <"$logs/$name.shuffled"
  return "$failed"
}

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
    local summary skipped count
    summary=$(grep -E '^[0-9]+% tests passed' "$logs/$name.test" || echo "tests passed")
    skipped=$(grep -E '\(Skipped\)' "$logs/$name.test" | sed -E 's/^[[:space:]]*[0-9]+ - /  skipped: /' || true)
    count=$(grep -c 'skipped: ' <<<"$skipped" || true)
    shuffled "$name" "$dir" || return 1
    echo "$name build: $summary$([ "$count" -gt 0 ] && echo " ($count skipped)"), then each program shuffled," \
      "in $((SECONDS - start)) s$([ "$warnings" -gt 0 ] && echo "; $warnings compiler warnings")"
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

# The fuzz targets side by side, FUZZ_SECONDS each (30 by default); without clang a line
# says so and the rest still counts.
fuzz_runs() {
  local seconds=${FUZZ_SECONDS:-30} start=$SECONDS status=0
  scripts/fuzz.sh "$seconds" >"$logs/fuzz" 2>&1 || status=$?
  case $status in
    0)
      local warnings
      warnings=$(grep -c 'warning:' "$logs/fuzz" || true)
      echo "fuzz build: $(grep -c '^fuzz ' "$logs/fuzz") targets ran $seconds s each side by side, all clean, in $((SECONDS - start)) s$([ "$warnings" -gt 0 ] && echo "; $warnings compiler warnings")"
      grep 'warning:' "$logs/fuzz" || true
      ;;
    77) echo "fuzz build: skipped, $(tail -n 1 "$logs/fuzz")" ;;
    *)
      cat "$logs/fuzz" >&2
      echo "fuzz build: a target failed or did not build (its report above)" >&2
      return 1
      ;;
  esac
}
fuzz_runs

# The web build: its WebAssembly runs in Node make the plain build's frames and sound, and
# its pages work in headless Chromium.
web_tests() {
  local start=$SECONDS
  if ! scripts/web.sh --build-only >"$logs/web.build" 2>&1; then
    tail -n 60 "$logs/web.build" >&2
    echo "web build: the build failed (the end of its log above)" >&2
    return 1
  fi
  if ! (cd tests/web && node --test same_as_native.test.js pages.test.js) >"$logs/web.test" 2>&1; then
    grep -v '^ok ' "$logs/web.test" | grep -vE '^\s+(\.\.\.|---)$' | head -n 80 >&2
    echo "web build: tests failed (their output above)" >&2
    return 1
  fi
  echo "web build: $(grep -E '^# pass' "$logs/web.test" | sed 's/# pass //') tests passed (Node and headless Chromium), in $((SECONDS - start)) s"
}
web_tests
