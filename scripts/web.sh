#!/usr/bin/env bash
# scripts/web.sh [--build-only | --setup] [PORT]: the web build. Installs what is missing
# (setup.sh --web: the native build's packages and Debian's emscripten, its node-acorn,
# Node and, for the page tests, Chromium; then puppeteer-core from the npm registry),
# builds the native build's tools into build/, the programs and their pages into
# build-web/site/, and serves that folder on 127.0.0.1 at PORT (default: a free one),
# printing the address. --build-only stops after the build, --setup after the installs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=serve
case "${1:-}" in
  --build-only) mode=build; shift ;;
  --setup) mode=setup; shift ;;
esac
port=${1:-0}

"$root/scripts/setup.sh" --web
# The page tests' client, as the lock file has it.
if [ ! -d "$root/tests/web/node_modules/puppeteer-core" ]; then
  (cd "$root/tests/web" && npm ci --no-audit --no-fund --loglevel=error)
fi
[ "$mode" = setup ] && exit 0

# Debian's emscripten finds acorn and the rest where Debian installs Node's modules.
acorn=$(dpkg -L node-acorn | grep -m1 '/acorn/package.json$')
export NODE_PATH=$(dirname "$(dirname "$acorn")")

jobs=$(nproc)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
build() {
  if ! "$@" >>"$log" 2>&1; then
    cat "$log" >&2
    echo "web.sh: the build failed" >&2
    exit 1
  fi
}
# The build-time tools run on this machine: they come from the native build.
build cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
build cmake --build "$root/build" --target artconv consolefont embed fontpack scenepack songc -j "$jobs"
build emcmake cmake -S "$root" -B "$root/build-web" -DCMAKE_BUILD_TYPE=Release \
  -DINTROS_NATIVE_TOOLS="$root/build/bin" -DINTROS_WEB_SITE="$root/build-web/site"
build cmake --build "$root/build-web" -j "$jobs"
echo "web.sh: built $root/build-web/site" >&2
[ "$mode" = build ] && exit 0
exec node "$root/host/web/serve.js" "$root/build-web/site" "$port"
