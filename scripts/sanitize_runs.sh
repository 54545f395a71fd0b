#!/usr/bin/env bash
# Whole runs of the programs under the sanitizers, started as a user starts them:
#   scripts/sanitize_runs.sh [asan] [tsan]          (both when none is named)
# asan: in build-asan/ (AddressSanitizer and UndefinedBehaviorSanitizer, the build ./test.sh
#       makes), each program headless for FRAMES shown frames (2000) on each card, with its
#       sound rendered to a WAV file, intro_c also with its hidden word; and modplay, one
#       pass of every module of INTROS_MODS_DIR (../shared/mods) on each card, on the
#       AdLib (--device 6), and through the older build (--legacy) on each card.
# tsan: in build-tsan/ (ThreadSanitizer, -DINTROS_TSAN=ON), each program live for about
#       LIVE_SECONDS (20) in a window under xvfb-run, SDL's dummy audio driver pulling the
#       sound from its own thread against the program's, and modplay live as long.
# A card that a program does not take yet is named as such, not counted as a failure. One
# line per program and build; a run that fails shows the start of the sanitizer's report
# and keeps its whole output in the build's sanitize/ folder. Exit code 1 when a run failed.
set -euo pipefail
cd "$(dirname "$0")/.."
modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(asan tsan)
jobs=${JOBS:-$(nproc)}
frames=${FRAMES:-2000}
live_seconds=${LIVE_SECONDS:-20}
mods=${INTROS_MODS_DIR:-$(cd .. && pwd)/shared/mods}
all_cards=(sb1 sb sbpro sb16 gus dac speaker none)
programs=()
for p in intro_a intro_b intro_c; do [ -f "$p/main.cpp" ] && programs+=("$p"); done

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
report='ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer|ERROR: ThreadSanitizer'

build() {
  local dir=$1
  shift
  if ! { cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINTROS_MODS_DIR="$mods" "$@" &&
         cmake --build "$dir" -j "$jobs"; } >"$dir.log" 2>&1; then
    { grep -E -A3 'error|Error' "$dir.log" || true; } | head -n 60 >&2 || true
    echo "$dir: the build failed (log $dir.log)" >&2
    return 1
  fi
  rm -f "$dir.log"
}

# run_one OUT NAME COMMAND...: runs the command, keeps its output in OUT/NAME.log and its
# verdict in OUT/NAME.result: clean, later (a card not taken yet) or failed.
run_one() {
  local out=$1 name=$2
  shift 2
  local status=0
  "$@" >"$out/$name.log" 2>&1 </dev/null || status=$?
  if grep -qE "$report" "$out/$name.log"; then
    echo failed >"$out/$name.result"
  elif [ "$status" -eq 2 ] && grep -qE "for --card|--card [a-z0-9]+ is not available yet" "$out/$name.log"; then
    echo later >"$out/$name.result"
  elif [ "$status" -ne 0 ]; then
    echo "failed (exit code $status)" >"$out/$name.result"
  else
    echo clean >"$out/$name.result"
  fi
}

# Runs the queued commands, `jobs` at a time.
queue=()
run_queue() {
  local running=0
  for entry in "${queue[@]}"; do
    eval "run_one $entry" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
      wait -n || true
      running=$((running - 1))
    fi
  done
  wait || true
  queue=()
}

# summarise OUT LABEL PREFIX [count]: one line for the runs OUT/PREFIX*, naming the clean
# ones unless "count" is given; the failures in detail.
failed=0
summarise() {
  local out=$1 label=$2 prefix=$3 style=${4:-names} clean=() later=() bad=()
  for result in "$out/$prefix"*.result; do
    [ -e "$result" ] || continue
    local name verdict
    name=$(basename "$result" .result)
    name=${name#"$prefix"}
    verdict=$(cat "$result")
    case $verdict in
      clean) clean+=("$name") ;;
      later) later+=("$name") ;;
      *)
        bad+=("$name")
        if grep -qE "$report" "$out/$prefix$name.log"; then
          { grep -E -A20 "$report" "$out/$prefix$name.log" || true; } | head -n 30 >&2 || true
        else
          tail -n 20 "$out/$prefix$name.log" >&2
        fi
        echo "  $label $name: $verdict (output in $out/$prefix$name.log)" >&2
        ;;
    esac
  done
  if [ "$style" = count ] && [ ${#clean[@]} -eq 0 ] && [ ${#bad[@]} -eq 0 ] && [ ${#later[@]} -gt 0 ]; then
    echo "$label: not taken yet"
    return
  fi
  local line="$label: ${#clean[@]} clean"
  [ "$style" = count ] || [ ${#clean[@]} -eq 0 ] || line+=" (${clean[*]})"
  [ ${#later[@]} -eq 0 ] || line+="; not taken yet: ${later[*]}"
  if [ ${#bad[@]} -gt 0 ]; then
    line+="; FAILED: ${bad[*]}"
    failed=1
  fi
  echo "$line"
}

asan_runs() {
  local dir=build-asan out=build-asan/sanitize
  build "$dir" -DINTROS_SANITIZE=ON -DINTROS_BENCH=OFF || return 1
  rm -rf "$out"
  mkdir -p "$out"
  for program in "${programs[@]}"; do
    for card in "${all_cards[@]}"; do
      queue+=("$out ${program}_$card $dir/bin/$program --headless --frames $frames --card $card --wav $out/${program}_$card.wav")
    done
  done
  [[ " ${programs[*]} " == *" intro_c "* ]] &&
    queue+=("$out intro_c_word_sb16 $dir/bin/intro_c --headless --frames $frames --card sb16 --wav $out/intro_c_word.wav MAPLE")
  local modules=()
  [ -d "$mods" ] && mapfile -t modules < <(find "$mods" -maxdepth 1 -type f -iname '*.mod' | sort)
  # modplay's runs by the options they add: each card (none, where nothing is heard, it
  # refuses), the AdLib, and the older build on each card.
  local ways=() card
  for card in "${all_cards[@]}"; do [ "$card" = none ] || ways+=("$card:--card $card"); done
  ways+=("adlib:--card speaker --device 6")
  for card in "${all_cards[@]}"; do [ "$card" = none ] || ways+=("legacy-$card:--legacy --card $card"); done
  local module way name
  for module in "${modules[@]}"; do
    name=$(basename "$module" .mod)
    for way in "${ways[@]}"; do
      queue+=("$out modplay_${way%%:*}_$name $dir/bin/modplay $(printf %q "$module") --headless ${way#*:} --wav $out/modplay_${way%%:*}_$name.wav")
    done
  done
  run_queue
  rm -f "$out"/*.wav
  for program in "${programs[@]}"; do summarise "$out" "asan $program, $frames frames" "${program}_"; done
  if [ ${#modules[@]} -gt 0 ]; then
    for way in "${ways[@]}"; do
      summarise "$out" "asan modplay ${way#*:}, ${#modules[@]} modules" "modplay_${way%%:*}_" count
    done
  else
    echo "asan modplay: no modules in $mods"
  fi
}

tsan_runs() {
  local dir=build-tsan out=build-tsan/sanitize
  if ! command -v xvfb-run >/dev/null; then
    echo "tsan: skipped, xvfb-run is missing (Debian: xvfb)"
    return 0
  fi
  build "$dir" -DINTROS_TSAN=ON -DINTROS_TESTS=OFF -DINTROS_BENCH=OFF || return 1
  rm -rf "$out"
  mkdir -p "$out"
  local live_frames=$((live_seconds * 70))
  # One live run at a time: they are paced by the wall clock, and a loaded machine would
  # only make them late.
  for program in "${programs[@]}"; do
    # intro_b asks for a key before its show begins: one waits for it from the start.
    local answer=()
    [ "$program" = intro_b ] && answer=(--key 0:space)
    run_one "$out" "live_$program" xvfb-run -a env SDL_AUDIODRIVER=dummy \
      "$dir/bin/$program" --frames "$live_frames" --stats "${answer[@]}"
  done
  local module
  module=$(find "$mods" -maxdepth 1 -type f -iname '*.mod' 2>/dev/null | sort | head -n 1)
  [ -n "$module" ] || module=$dir/songs/intro_c.mod
  run_one "$out" live_modplay env SDL_AUDIODRIVER=dummy "$dir/bin/modplay" "$module" --seconds "$live_seconds"
  summarise "$out" "tsan, live for $live_seconds s" live_
}

for mode in "${modes[@]}"; do
  case $mode in
    asan) asan_runs || failed=1 ;;
    tsan) tsan_runs || failed=1 ;;
    *) echo "usage: scripts/sanitize_runs.sh [asan] [tsan]" >&2; exit 2 ;;
  esac
done
exit $failed
