#!/usr/bin/env bash
# Installs what the build needs from Debian's archive, when it is missing.
set -euo pipefail

packages=(cmake g++ make pkg-config libsdl2-dev libpng-dev libgtest-dev libgmock-dev
          libbenchmark-dev libxmp-dev libopenmpt-dev libadplug-dev openmpt123
          libavcodec-dev libavformat-dev libswscale-dev libavutil-dev clang libclang-rt-14-dev)
packages+=(console-data)  # the text screen's font in the window

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" </dev/null
fi
