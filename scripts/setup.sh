#!/usr/bin/env bash
# Installs what is missing from Debian's archive: with no argument what building and
# running the programs need (./run.sh), with --test also what the tests, the benchmarks
# and the fuzzing need (./test.sh), with --web also what the web build and its page tests
# need (scripts/web.sh).
set -euo pipefail

packages=(cmake g++ make pkg-config libsdl2-dev libpng-dev libadplug-dev
          libavcodec-dev libavformat-dev libswscale-dev libavutil-dev libvpx-dev libx264-dev
          libxrender-dev  # the window's drawing where GL is only software
          console-data)  # console-data: the text screen's font in the window
# GoogleTest, Benchmark, the peer players the mixer is measured and checked against, and
# clang with its fuzzer runtime.
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev libxmp-dev libopenmpt-dev openmpt123
               clang libclang-rt-14-dev xvfb xdotool)

# The web build's compiler (Debian's emscripten wants node-acorn beside it), Node, and the
# page tests' browser; npm only where no npm is on the PATH already.
web_packages=(emscripten node-acorn nodejs chromium)
command -v npm >/dev/null 2>&1 || web_packages+=(npm)

for option in "$@"; do
  case $option in
    --test) packages+=("${test_packages[@]}") ;;
    --web) packages+=("${web_packages[@]}") ;;
    *)
      echo "usage: scripts/setup.sh [--test] [--web]" >&2
      exit 2
      ;;
  esac
done

# One query for all of them: a package it does not know is simply left out of the answer.
declare -A installed=()
while read -r name status; do
  [ "$status" = ii ] && installed[${name%%:*}]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null || true)

missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  # Another install may hold the lock for a while: wait for it rather than fail.
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq -o DPkg::Lock::Timeout=600 "${missing[@]}" </dev/null
fi
