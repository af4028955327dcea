#!/usr/bin/env bash
# The main job: installs what is needed, builds, starts the virtual device and
# runs a short session against it with the korvane command-line tool, then signs one
# document through korvane-service over HTTP.
# With a real device: KORVANE_DEVICE=/dev/ttyUSB0 ./scripts/run-demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what the library, the virtual device and the command-line tool need: no test
# frameworks, no Qt, no cross compiler or Wine. A folder of its own, so that the test
# build's settings are never changed by it.
./scripts/install-deps.sh core service
build=build-demo
./scripts/build.sh "$build" -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCH=OFF -DKORVANE_BUILD_TOOL=OFF >/dev/null

work="$(mktemp -d)"
emu_pid=""
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  if [ -n "$emu_pid" ]; then kill "$emu_pid" 2>/dev/null || true; wait "$emu_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

device="${KORVANE_DEVICE:-}"
if [ -z "$device" ]; then
  "./$build/emulator/korvane-emu" --link "$work/ttyKRV" --state "$work/device.state" --udp 127.0.0.1 \
    >"$work/emu.out" 2>"$work/emu.err" &
  emu_pid=$!
  for _ in $(seq 1 100); do [ -e "$work/ttyKRV" ] && break; sleep 0.05; done
  device="$work/ttyKRV"
  echo "virtual device on $(head -n1 "$work/emu.out" 2>/dev/null || echo "$device")"
fi

run() { echo "\$ korvane $*"; "./$build/cli/korvane" "$@"; echo; }
serial=(--device "$device")
run "${serial[@]}" status
run "${serial[@]}" id
run "${serial[@]}" info
run "${serial[@]}" clock
run "${serial[@]}" last-z
run "${serial[@]}" display --line 1 "KORVANE DEMO"
run "${serial[@]}" fm summary
if [ -n "$emu_pid" ]; then
  # The same device over the network link.
  run --net 127.0.0.1 status
  run --net 127.0.0.1 id

  # What the product is for: sign documents and keep each with its signature line, one
  # folder per fiscal day. (Only on the virtual device: on a real one these are fiscal acts.)
  archive="$work/archive"
  printf 'ΚΑΦΕΝΕΙΟ Ο ΠΑΡΑΔΕΙΣΟΣ\nΑΠΟΔΕΙΞΗ 0001\nΕΛΛΗΝΙΚΟΣ ΚΑΦΕΣ   2.00\nΣΥΝΟΛΟ            2.00\n' >"$work/receipt.txt"
  run "${serial[@]}" sign --utf8 --archive "$archive" "$work/receipt.txt"
  echo "\$ printf 'INVOICE 0002 ...' | korvane --net 127.0.0.1 sign --archive $archive"
  printf 'INVOICE 0002\r\nSERVICE        120.00\r\nTOTAL          120.00\r\n' |
    "./$build/cli/korvane" --net 127.0.0.1 sign --archive "$archive"
  echo
  run "${serial[@]}" last-signature
  run "${serial[@]}" z --folder "$archive"
  run archive "$archive"
  echo "\$ find archive -type f"
  (cd "$work" && find archive -type f | sort)
  echo

  # The shop's fiscal service: one process owns the device, any program signs over HTTP.
  echo "\$ korvane-service --net 127.0.0.1 --archive $work/shop --listen 127.0.0.1:0 &"
  coproc SERVICE { exec "./$build/service/korvane-service" --net 127.0.0.1 --archive "$work/shop" \
                     --listen 127.0.0.1:0 2>"$work/service.err"; }
  service_pid=$SERVICE_PID
  read -r -t 10 listening <&"${SERVICE[0]}" || { echo "korvane-service did not start" >&2; exit 1; }
  echo "$listening"
  url="${listening##* }"
  for attempt in first again; do
    echo "\$ curl -X POST ${url}v1/documents -H 'Idempotency-Key: receipt-0003' -d '{\"text\": ...}'  # $attempt"
    curl -sS -X POST "${url}v1/documents" -H 'Idempotency-Key: receipt-0003' -H 'Content-Type: application/json' \
      -d '{"text": "ΑΠΟΔΕΙΞΗ 0003\r\nΤΟΣΤ              3.50\r\nΣΥΝΟΛΟ            3.50\r\n"}' -w '  (HTTP %{http_code})\n'
  done
  echo "\$ curl ${url}v1/status"
  curl -sS "${url}v1/status"; echo
  echo
fi
echo "demo finished"
