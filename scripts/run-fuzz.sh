#!/usr/bin/env bash
# Coverage-guided fuzzing (libFuzzer, with AddressSanitizer and UndefinedBehaviorSanitizer) of
# every parser that reads bytes from a device, a file or the network: each target runs for the
# given seconds from its seed corpus (tests/fuzz/corpus/<target>/) and dictionary. Inputs it
# finds go to a temporary folder, never into the repository; a crash's input is kept under
# fuzz-findings/ and the script fails.
#   scripts/run-fuzz.sh [SECONDS_EACH] [BUILD_DIR]      CI: 20 s each; longer: e.g. 3600
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
dir="${2:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_FUZZ=ON \
  -DKORVANE_BUILD_TOOL=OFF -DKORVANE_BUILD_BENCH=OFF -DKORVANE_WERROR=ON >/dev/null
cmake --build "$dir" --target fuzz_targets
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
for binary in "$dir"/tests/fuzz/*_fuzz; do
  target="$(basename "$binary")"
  mkdir -p "$work/$target"
  options=(-max_total_time="$seconds" -artifact_prefix="$work/$target-" -timeout=30)
  [ -f "tests/fuzz/$target.dict" ] && options+=(-dict="tests/fuzz/$target.dict")
  if "$binary" "${options[@]}" "$work/$target" "tests/fuzz/corpus/$target" >"$work/$target.log" 2>&1; then
    echo "$target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/$target.log" | tail -1), no findings"
  else
    echo "$target: FINDING"
    tail -n 40 "$work/$target.log"
    mkdir -p fuzz-findings
    cp "$work/$target"-* fuzz-findings/ 2>/dev/null || true
    status=1
  fi
done
exit "$status"
