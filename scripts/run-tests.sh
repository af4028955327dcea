#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole suite twice: an optimised
# (Release) build, with the install and packaging checks, then a Debug one with AddressSanitizer and
# UndefinedBehaviorSanitizer; compiles the tree with Clang too; then
# cross-builds the 32-bit Windows DLL and runs its suites under Wine. Every
# build treats a compiler warning as an error. Run as root, the suites that touch
# files, lines and sockets run once more as the unprivileged user nobody.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen  # the service tool's tests need no display

# Release: what users get is what the suite runs against.
KORVANE_BUILD_TYPE=Release ./scripts/build.sh build -DKORVANE_WERROR=ON
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300
# As root, the file, line and socket suites once more as an unprivileged user.
./scripts/run-unprivileged.sh build
# A short soak: a signer killed at random against a device injecting faults; nothing lost.
./scripts/run-soak.sh build 300 1
# What an integrator installs: staged install, pkg-config and CMake consumers on both links,
# the Python package installed offline, man pages, Debian packages (installed when root).
./scripts/check-install.sh build

KORVANE_BUILD_TYPE=Debug ./scripts/build.sh build-asan -DKORVANE_SANITIZE=ON -DKORVANE_BUILD_BENCH=OFF -DKORVANE_WERROR=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600
# The second compiler only compiles: its warnings differ from GCC's, the
# suites' behaviour does not.
CC=clang CXX=clang++ KORVANE_BUILD_TYPE=Release ./scripts/build.sh build-clang -DKORVANE_WERROR=ON
# Every parser that reads a device's, a file's or the network's bytes, fuzzed for 20 s each.
./scripts/run-fuzz.sh 20
# The Windows DLL and its suites under Wine, in a prefix of their own that is
# removed afterwards; the native build above provides the device side.
./scripts/build-windows.sh build-win build -DKORVANE_WERROR=ON
wine_root="$(mktemp -d)"
stop_wine() {
  KORVANE_WINE_ROOT="$wine_root" ./tests/wine/wine-session.sh stop || true
  rm -rf "$wine_root"
}
trap stop_wine EXIT
# Started before CTest lists the tests, so that listing them is quick too.
KORVANE_WINE_ROOT="$wine_root" ./tests/wine/wine-session.sh start
KORVANE_WINE_ROOT="$wine_root" ctest --test-dir build-win --output-on-failure -j "$jobs" --timeout 300
echo "All tests passed (Release and sanitizer builds, Clang compile, Windows DLL under Wine)."
