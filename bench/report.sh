#!/usr/bin/env bash
# The performance report in one command:   bench/report.sh
# Builds build/ with its benchmarks (scripts/build.sh), then tells, for this machine:
#   - how long each program takes to compose one frame (its frame benchmarks, median of 5);
#   - the mixer's seconds of sound per processor second beside libxmp and libopenmpt, on
#     every module of a folder (the first argument, else INTROS_MODS_DIR: ../shared/mods),
#     the three one after the other on each, with the median and the lowest ratio;
#   - start-up: from the start of a run to its first picture, headless and live (median of
#     five runs), and a whole headless run of one frame from process start to exit;
#   - each program's headless speed over a minute of show on every card with --wav, and
#     without sound;
#   - recording 10 s of intro_a's show to .mp4 and .webm (median of 3);
#   - each program's processor use live, in a window under Xvfb with SDL's dummy audio
#     driver, and its headless speed, on the cards of CARDS (sb16), LIVE_SECONDS (20) long.
# The live parts need Xvfb (Debian: xvfb) and are left out without it.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
cards=${CARDS:-sb16}
live_seconds=${LIVE_SECONDS:-20}
export INTROS_MODS_DIR=${INTROS_MODS_DIR:-$(cd .. && pwd)/shared/mods}
mods_dir=${1:-$INTROS_MODS_DIR}   # the mixer's modules: bench/report.sh [FOLDER]

scripts/setup.sh --test
if ! scripts/build.sh "$dir" -DINTROS_MODS_DIR="$INTROS_MODS_DIR" >/tmp/intros_report_build.log 2>&1; then
  tail -n 40 /tmp/intros_report_build.log >&2
  echo "bench/report.sh: the build failed" >&2
  exit 1
fi
rm -f /tmp/intros_report_build.log
programs=()
for p in intro_a intro_b intro_c; do [ -x "$dir/bin/$p" ] && programs+=("$p"); done

scratch=$(mktemp -d)
xvfb=""
trap 'rm -rf "$scratch"; [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true' EXIT
display=""
if command -v Xvfb >/dev/null; then
  display=:$((100 + RANDOM % 50))
  Xvfb "$display" -noreset -screen 0 1280x1024x24 >/dev/null 2>&1 &
  xvfb=$!
  sleep 1
fi

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "?" }'; }

echo "Machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1); $(date -u +%Y-%m-%d)"
echo

echo "Frame composition (processor time per frame, median of 5 runs; a frame lasts 14.3 ms at 70 Hz)"
for p in "${programs[@]}"; do
  bench=$dir/bench/${p}_frame_bench
  [ -x "$bench" ] || continue
  "$bench" --benchmark_format=csv 2>/dev/null | awk -F, -v p="$p" '
    $1 ~ /_median"$/ {
      name = $1; gsub(/"/, "", name); gsub(/\/(iterations|repeats):[0-9]+/, "", name); sub(/_median$/, "", name)
      ms = $4; if ($5 == "us") ms /= 1000; if ($5 == "ns") ms /= 1e6
      printf "  %-8s %-22s %8.3f ms  (%.2f%% of a frame)\n", p, name, ms, 100 * ms / (1000 / 70)
    }'
done
echo

echo "Mixer: seconds of sound per processor second, 41 kHz stereo, nearest-neighbour, every module of $mods_dir"
if [ -x "$dir/bench/music_bench" ]; then
  # The three renderers one after the other on each module, two seconds each at least, so
  # that a neighbour's load weighs on all three alike.
  modules=("$mods_dir"/*.mod)
  if [ -e "${modules[0]}" ]; then
    args=()
    for m in "${modules[@]}"; do args+=(--module "$m"); done
    "$dir/bench/music_bench" "${args[@]}" --benchmark_min_time=2 2>/dev/null |
      grep -E '^(module|over|allocations|music_bench)' | sed 's/^/  /'
  else
    echo "  (no modules in $mods_dir)"
  fi
else
  echo "  (not built: needs libxmp-dev and libopenmpt-dev, which scripts/setup.sh --test installs)"
fi
echo

echo "Start-up to the first picture (median of 5 runs)"
first_picture() { sed -n 's/.*the first picture \([0-9.]*\) ms after start.*/\1/p'; }
for p in "${programs[@]}"; do
  # intro_b asks for a key before its show begins: one waits for it from the start.
  answer=()
  [ "$p" = intro_b ] && answer=(--key 0:space)
  headless=$(for _ in 1 2 3 4 5; do
    "$dir/bin/$p" --headless --frames 1 --stats "${answer[@]}" 2>&1 >/dev/null | first_picture
  done | median)
  whole=$(for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$dir/bin/$p" --headless --frames 1 "${answer[@]}" >/dev/null 2>&1 || true
    echo $(( ($(date +%s%N) - start) / 1000 ))
  done | median)
  live="-"
  if [ -n "$display" ]; then
    live=$(for _ in 1 2 3 4 5; do
      DISPLAY=$display SDL_AUDIODRIVER=dummy "$dir/bin/$p" --frames 1 --stats "${answer[@]}" 2>&1 >/dev/null | first_picture
    done | median)
  fi
  printf '  %-8s headless %7s ms, live %7s ms; a headless run of one frame, process start to exit: %s ms\n' \
    "$p" "$headless" "$live" "$(awk -v us="$whole" 'BEGIN { printf "%.1f", us / 1000 }')"
done
echo

echo "Headless speed: times real time over a minute of show, with --wav on each card and without sound"
all_cards="sb1 sb sbpro sb16 gus dac speaker none"
printf '  %-8s' ""
for card in $all_cards; do printf ' %7s' "$card"; done
printf ' %9s\n' "no --wav"
speed() { sed -n 's/.*(\([0-9]*\) times real time).*/\1/p'; }
for p in "${programs[@]}"; do
  answer=()
  [ "$p" = intro_b ] && answer=(--key 0:space)
  printf '  %-8s' "$p"
  for card in $all_cards; do
    printf ' %7s' "$("$dir/bin/$p" --headless --stats --card "$card" --frames 4200 --wav "$scratch/speed.wav" \
      "${answer[@]}" 2>&1 >/dev/null | speed)"
  done
  printf ' %9s\n' "$("$dir/bin/$p" --headless --stats --frames 4200 "${answer[@]}" 2>&1 >/dev/null | speed)"
done
echo

echo "Recording: intro_a --headless --frames 700 --video (10 s of show at 1280x960), wall time, median of 3"
if [ -x "$dir/bin/intro_a" ]; then
  for ext in mp4 webm; do
    seconds=$(for _ in 1 2 3; do
      start=$(date +%s%N)
      "$dir/bin/intro_a" --headless --frames 700 --video "$scratch/record.$ext" >/dev/null 2>&1
      echo $(( ($(date +%s%N) - start) / 1000000 ))
    done | median)
    printf '  .%-5s %6.2f s: %5.1f times real time, %.1f MB\n' "$ext" "$(awk -v ms="$seconds" 'BEGIN { print ms / 1000 }')" \
      "$(awk -v ms="$seconds" 'BEGIN { print 10000 / ms }')" "$(awk -v b="$(stat -c %s "$scratch/record.$ext")" 'BEGIN { print b / 1e6 }')"
  done
fi
echo

if [ -n "$display" ]; then
  echo "Whole runs on ${cards}: headless speed and live processor use ($live_seconds s live, Xvfb, dummy audio)"
  for p in "${programs[@]}"; do
    echo "  $p"
    DISPLAY=$display CARDS=$cards LIVE_FRAMES=$((live_seconds * 70)) bench/runs/whole_runs.sh "$p" "$dir/bin" | sed 's/^/    /'
  done
else
  echo "Whole runs: Xvfb is missing (Debian: xvfb), no live figures"
fi
