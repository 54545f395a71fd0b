#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-fuzz/ (or $FUZZ_BUILD) and runs them side by side, each for the same time:
#   scripts/fuzz.sh [SECONDS] [TARGET...]       (default 30 s; targets: module_player
#              module_cards module_cards_older scene_block environment font song_score)
# Each target grows its own corpus in build-fuzz/fuzz/corpus/TARGET, kept between runs, from
# the seeds the build makes (build-fuzz/fuzz/seeds/TARGET) and, for the module targets, the
# modules of INTROS_MODS_DIR (../shared/mods by default) when they are there. One line per
# target; an input that fails is kept in build-fuzz/fuzz/findings/TARGET/ and the end of
# the fuzzer's report is shown. Exit code 1 when a target failed, 77 when clang or its
# fuzzer runtime is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(module_player module_cards module_cards_older scene_block environment font song_score)
dir=${FUZZ_BUILD:-build-fuzz}
mods=${INTROS_MODS_DIR:-$(cd .. && pwd)/shared/mods}

if ! command -v clang++ >/dev/null || ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
  echo "clang++ with its libFuzzer runtime is missing (Debian: clang, libclang-rt-14-dev)" >&2
  exit 77
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTROS_FUZZ=ON \
         -DINTROS_TESTS=OFF -DINTROS_BENCH=OFF -DINTROS_MODS_DIR="$mods" &&
       cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target fuzzers fuzz_seeds; } >"$log" 2>&1; then
  grep -E -A3 'error|Error' "$log" | head -n 60 >&2
  echo "the fuzz build failed" >&2
  exit 1
fi

# New warnings of clang's own show here, as the other builds show theirs.
grep 'warning:' "$log" | sort -u | head -n 20 || true

export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
out=$dir/fuzz
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus/$t" "$out/findings/$t"
  extra=()
  [[ $t == module_* ]] && [ -d "$mods" ] && extra=("$mods")
  "$out/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/findings/$t/" \
    "$out/corpus/$t" "$out/seeds/$t" "${extra[@]}" >"$out/$t.log" 2>&1 &
done
failed=0
wait || true
for t in "${targets[@]}"; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$t.log")
  cover=$({ grep -oE 'cov: [0-9]+' "$out/$t.log" || true; } | tail -n 1 | cut -d' ' -f2)
  if grep -qE '^==[0-9]+==ERROR|runtime error:|^SUMMARY: |deadly signal|broken promise' "$out/$t.log"; then
    failed=1
    { grep -E -B2 -A25 '^==[0-9]+==ERROR|runtime error:|broken promise' "$out/$t.log" || true; } | head -n 40 >&2 || true
    echo "fuzz $t: FAILED after ${runs:-?} runs; the input is in $out/findings/$t/ (log $out/$t.log)" >&2
  else
    printf 'fuzz %-14s %9s runs in %s s, clean (%s edges covered, corpus of %s)\n' "$t" "${runs:-?}" "$seconds" \
      "${cover:-?}" "$(find "$out/corpus/$t" -type f | wc -l)"
  fi
done
exit $failed
