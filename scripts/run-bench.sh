#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its figure against its bound.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh build
# Every *_bench runs; sdnp_bench takes about 20 s, its silent-device figures
# waiting out the network link's real time-outs.
for b in build/bench/*_bench; do
  echo "== $b"
  "$b"
done
