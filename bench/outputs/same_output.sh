#!/usr/bin/env bash
# The proof that a speed change altered nothing heard or seen: renders every program on
# every card (frames every 50th of 700, and the WAV) and modplay over every module on a few
# cards, into a folder; a second folder from other binaries compares byte for byte.
#   bench/outputs/same_output.sh DIR [BIN_DIR]            render into DIR (BIN_DIR: build/bin)
#   bench/outputs/same_output.sh DIR [BIN_DIR] REF_DIR    render, then compare with REF_DIR
set -euo pipefail
out=$1
bin=${2:-build/bin}
ref=${3:-}
mods=${INTROS_MODS_DIR:-$(cd "$(dirname "$0")/../../.." && pwd)/shared/mods}
frames=${FRAMES:-700}
mkdir -p "$out"

jobs=()
for p in intro_a intro_b intro_c; do
  for card in sb1 sb sbpro sb16 gus dac speaker none; do
    jobs+=("$p $card")
  done
done
# intro_c's hidden part draws its banner too.
jobs+=("intro_c sb16 MAPLE" "intro_c gus MAPLE")
for m in "$mods"/*.mod; do
  for card in sb1 sb16 gus speaker dac; do
    jobs+=("modplay $card $m")
  done
done

render() {
  local program=$1 card=$2 module=${3:-}  # a module for modplay, the words for a program
  if [ "$program" = modplay ]; then
    local name
    name=$(basename "$module" .mod)
    "$bin/modplay" "$module" --headless --card "$card" --seconds 20 --wav "$out/modplay_${name}_$card.wav" \
      >/dev/null 2>&1 || echo "modplay $name $card failed" >&2
  else
    local answer=() name=${program}_$card${module:+_$module}
    [ "$program" = intro_b ] && answer=(--key 0:space)
    mkdir -p "$out/$name"
    "$bin/$program" --headless --card "$card" --frames "$frames" --wav "$out/$name.wav" \
      --capture "$out/$name" --capture-every 50 "${answer[@]}" ${module:+-- "$module"} >/dev/null 2>&1 ||
      echo "$name failed" >&2
  fi
}
export -f render
export bin out frames
printf '%s\n' "${jobs[@]}" | xargs -P "${JOBS:-4}" -I{} bash -c 'render {}'

if [ -n "$ref" ]; then
  if diff -r -q "$ref" "$out"; then
    echo "same: $(find "$out" -type f | wc -l) files identical to $ref"
  else
    echo "DIFFERENT from $ref" >&2
    exit 1
  fi
fi
