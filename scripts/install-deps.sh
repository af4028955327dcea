#!/usr/bin/env bash
# Installs everything Korvane needs to build and test on Debian 12.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
packages=(
  build-essential cmake ninja-build pkg-config   # compilers and build
  clang                                          # the second compiler CI builds the tree with
  libgtest-dev libgmock-dev                      # tests
  libssl-dev                                     # virtual device signatures (HMAC-SHA1)
  libcli11-dev                                   # command lines of korvane and korvane-emu
)
# The service tool (Qt 6, shapelib), its table test (dbfread) and its screenshots (Xvfb).
packages+=(qt6-base-dev libshp-dev python3-dbfread xvfb xauth)
# The 32-bit Windows DLL: the MinGW-w64 cross compiler (posix threads), GoogleTest's
# sources to build for it, and 32-bit Wine to run its suites.
packages+=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 googletest wine wine32:i386)
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
