#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its figure against its bound.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh build
for b in build/bench/*_bench; do
  echo "== $b"
  "$b"
done
