#!/usr/bin/env bash
# Cross-builds KORVANE.DLL and its test programs for 32-bit Windows with
# MinGW-w64, into the folder given (default: build-win). The test programs run
# under Wine against the native virtual device and line helpers of a native
# build folder (default: build; made with scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-win}"
native="${2:-build}"
shift 2 || shift $# || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${KORVANE_BUILD_TYPE:-RelWithDebInfo}" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw32.cmake" \
  -DKORVANE_NATIVE_BUILD="$(cd "$native" && pwd)" "$@"
cmake --build "$dir" -j "$(nproc)"
