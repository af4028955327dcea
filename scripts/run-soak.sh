#!/usr/bin/env bash
# The soak: documents of random sizes signed through the automatic flow over both links while
# the virtual device injects faults and the signing program is killed at random; fails unless
# nothing the device signed is lost and every filed document verifies.
#   scripts/run-soak.sh [BUILD_DIR] [DOCUMENTS] [SEED]
# CI runs a short one; for a long one give thousands of documents and any seed, e.g.
#   scripts/run-soak.sh build 20000 "$RANDOM"
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
documents="${2:-300}"
seed="${3:-1}"
cmake --build "$build" --target soak
"$build/bench/soak" "$documents" "$seed"
