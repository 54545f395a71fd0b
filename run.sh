#!/usr/bin/env bash
# ./run.sh PROGRAM [ARGS...]: installs what is missing, builds, and runs the program.
set -euo pipefail
cd "$(dirname "$0")"
if [ $# -lt 1 ]; then
  echo "usage: ./run.sh PROGRAM [ARGS...]   (PROGRAM: intro_a, intro_b, intro_c, modplay)" >&2
  exit 2
fi
program=$1
shift
scripts/setup.sh
scripts/build.sh build >/dev/null
bin=build/bin/$program
if [ ! -x "$bin" ]; then
  echo "run.sh: no program named '$program' (built: $(ls build/bin | tr '\n' ' '))" >&2
  exit 2
fi
exec "$bin" "$@"
