#!/usr/bin/env bash
# ./run.sh PROGRAM [ARGS...]: installs what is missing, builds, and runs the program.
# Arguments keep the meaning they have in the caller's folder: the program runs there.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
build=$root/build

programs=()
for p in intro_a intro_b intro_c modplay; do
  grep -qs "add_executable($p" "$root/$p/CMakeLists.txt" && programs+=("$p")
done
usage() {
  echo "usage: ./run.sh PROGRAM [ARGS...]   (PROGRAM: ${programs[*]}; PROGRAM --help for its options)" >&2
  exit 2
}
[ $# -ge 1 ] || usage
program=$1
shift
case " ${programs[*]} " in
  *" $program "*) ;;
  *)
    [ "$program" = --help ] || [ "$program" = -h ] || echo "run.sh: there is no program named '$program'" >&2
    usage
    ;;
esac

"$root/scripts/setup.sh"
bin=$build/bin/$program
# Nothing in the sources newer than the program: skip the build tool's own checks.
if [ -x "$bin" ] && [ -z "$(find "$root" \( -path "$root/build*" -o -path "$root/.git" \) -prune -o \
      -newer "$bin" -type f -print -quit)" ]; then
  :
else
  if [ ! -x "$bin" ]; then
    echo "run.sh: building $program for the first time; this takes a minute or two" >&2
  fi
  log=$(mktemp)
  # The build's own progress, in one line redrawn in place on a terminal; the whole log
  # only when it fails.
  progress() {
    local line shown=""
    while IFS= read -r line; do
      printf '%s\n' "$line" >>"$log"
      [[ $line =~ ^\[\ *([0-9]+)%\] ]] || continue
      [ "${BASH_REMATCH[1]}" = "$shown" ] && continue
      shown=${BASH_REMATCH[1]}
      if [ -t 2 ]; then printf '\rrun.sh: building %s: %s%%' "$program" "$shown" >&2; else echo "run.sh: building $program: $shown%" >&2; fi
    done
    if [ -t 2 ] && [ -n "$shown" ]; then printf '\n' >&2; fi
  }
  if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1 &&
         cmake --build "$build" --target "$program" -j "$(nproc)" 2>&1 | progress; }; then
    cat "$log" >&2
    rm -f "$log"
    echo "run.sh: the build failed" >&2
    exit 1
  fi
  rm -f "$log"
  touch "$bin"
fi
exec "$bin" "$@"
