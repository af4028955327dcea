#!/usr/bin/env bash
# Installs what Korvane needs on Debian 12, by purpose (no argument: everything).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# By purpose, so that a job installs only what it uses:
#   core     building the library, the virtual device and the command-line tool
#   test     the suites, the second compiler, the install and packaging checks
#   service  korvane-service (HTTP, JSON, SQLite) and curl to talk to it
#   tool     Brenlow (Qt 6, shapelib), its table test and its screenshots
#   windows  the 32-bit Windows DLL and Wine to run its suites
#   all      everything (the default: what scripts/run-tests.sh needs)
purposes=("$@")
[ "${#purposes[@]}" -gt 0 ] || purposes=(all)
packages=()
for purpose in "${purposes[@]}"; do
  case "$purpose" in
    core|test|service|tool|windows|all) ;;
    *) echo "install-deps.sh: unknown purpose \"$purpose\" (core, test, service, tool, windows, all)" >&2; exit 2 ;;
  esac
  if [ "$purpose" = core ] || [ "$purpose" = all ]; then
    packages+=(build-essential cmake ninja-build pkg-config  # compilers and build
               libssl-dev                                    # virtual device signatures (HMAC-SHA1)
               libcli11-dev)                                 # command lines of korvane and korvane-emu
  fi
  if [ "$purpose" = test ] || [ "$purpose" = all ]; then
    packages+=(build-essential cmake ninja-build pkg-config libssl-dev libcli11-dev
               clang                                         # the second compiler CI builds the tree with
               libclang-rt-14-dev                            # libFuzzer and clang's sanitizer runtimes (fuzzing)
               libgtest-dev libgmock-dev                     # tests
               python3-pytest python3-pip python3-setuptools python3-wheel  # the Python package and its tests
               man-db file dpkg-dev)                         # man page check; Debian packages (CPack)
  fi
  # The tests build and run the service too, so "test" brings its packages.
  if [ "$purpose" = service ] || [ "$purpose" = test ] || [ "$purpose" = all ]; then
    packages+=(libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev curl)  # HTTP server, JSON, the request journal
  fi
  if [ "$purpose" = test ] || [ "$purpose" = all ]; then
    packages+=(chromium chromium-driver python3-selenium)  # the service's status page in a headless browser
  fi
  if [ "$purpose" = tool ] || [ "$purpose" = all ]; then
    packages+=(qt6-base-dev libshp-dev python3-dbfread xvfb xauth)
  fi
  if [ "$purpose" = windows ] || [ "$purpose" = all ]; then
    # The MinGW-w64 cross compiler (posix threads), GoogleTest's sources to build for it, and
    # 32-bit Wine to run its suites.
    packages+=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 googletest wine wine32:i386)
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      $SUDO dpkg --add-architecture i386
    fi
  fi
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
