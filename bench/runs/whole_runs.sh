#!/usr/bin/env bash
# Whole runs of a program on each sound card: how much faster than real time a headless run
# with sound goes, and how much of one core the program's own thread takes in a live window
# (under Xvfb, with SDL's dummy audio driver, so the figures do not depend on this desktop).
# The program tells both itself (--stats); the live share is given with and without the
# time its thread spends in the window's graphics driver, and the whole process's beside it
# (with the window's display thread and the audio device's).
#   bench/runs/whole_runs.sh [PROGRAM] [BIN_DIR]     (defaults: intro_a, build/bin)
set -euo pipefail
program=${1:-intro_a}
bin=${2:-build/bin}/$program
cards=${CARDS:-"sb1 sb sbpro sb16 gus"}
headless_frames=${HEADLESS_FRAMES:-4200}   # one minute of show
live_frames=${LIVE_FRAMES:-4200}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true' EXIT

if command -v Xvfb >/dev/null; then
  display=:$((90 + RANDOM % 9))
  Xvfb "$display" -noreset -screen 0 1280x1024x24 >/dev/null 2>&1 &
  xvfb=$!
  sleep 1
else
  echo "(Xvfb missing: no live figures)" >&2
fi

# intro_b asks for a key before its show begins: one waits for it from the start.
answer=()
[ "$program" = intro_b ] && answer=(--key 0:space)

printf '%-8s %12s %16s %20s %14s %10s\n' card "headless x" "live %core" "live %core w/o draw" "process %core" underruns
for card in $cards; do
  "$bin" --headless --stats --card "$card" --frames "$headless_frames" --wav "$scratch/run.wav" "${answer[@]}" \
    >/dev/null 2>"$scratch/headless"
  speed=$(sed -n 's/.*(\([0-9]*\) times real time).*/\1/p' "$scratch/headless")
  live="-" bare="-" whole="-" under="-"
  if [ -n "${xvfb:-}" ]; then
    DISPLAY=$display SDL_AUDIODRIVER=dummy "$bin" --stats --card "$card" --frames "$live_frames" "${answer[@]}" \
      >/dev/null 2>"$scratch/live" || true
    live=$(sed -n 's/.*used \([0-9.]*\)% of a core.*/\1/p' "$scratch/live")
    bare=$(sed -n 's/.* \([0-9.]*\)% without drawing.*/\1/p' "$scratch/live")
    whole=$(sed -n 's/.*the whole process \([0-9.]*\)%.*/\1/p' "$scratch/live")
    under=$(sed -n 's/.*: \([0-9]*\) underruns\{0,1\} (.*/\1/p' "$scratch/live")
    under=${under:-0}
  fi
  printf '%-8s %12s %16s %20s %14s %10s\n' "$card" "${speed:-?}" "${live:-?}" "${bare:-?}" "${whole:-?}" "$under"
done
