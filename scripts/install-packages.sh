#!/usr/bin/env bash
# Installs the Debian packages that building needs on a fresh machine; with
# --tests also those that the tests need: DOSBox and an X server to type
# into it, the benchmark's peers, the manual page and package tools,
# mingw-w64 and Wine for q_vanto.exe and its cases, emscripten (and npm, if
# node came without it) for the page and Chromium for its cases, clang and
# libFuzzer for the fuzz targets.
#
# usage: install-packages.sh [--tests]
set -euo pipefail
packages=(g++ cmake make python3 libgtest-dev)
case "${1:-}" in
  "") ;;
  --tests) packages+=(clang libclang-rt-dev clang-format dosbox xvfb xdotool imagemagick ckermit time strace groff-base
                     man-db dpkg-dev lintian ser2net
                     g++-mingw-w64-x86-64-posix wine wine64 emscripten chromium)
           command -v npm >/dev/null || packages+=(npm) ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
