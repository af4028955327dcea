#!/usr/bin/env bash
# Builds and runs the benchmarks; each prints its figure against its bound.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh build
# Every *_bench runs; sdnp_bench takes about 20 s, its silent-device figures
# waiting out the network link's real time-outs; sign_bench about 35 s, a 256 KiB
# file through the virtual device paced at 115200 baud; service_bench about 30 s, three
# rounds of 200 documents signed directly and through korvane-service.
for b in build/bench/*_bench; do
  echo "== $b"
  "$b"
done
