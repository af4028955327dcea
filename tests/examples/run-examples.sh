#!/usr/bin/env bash
# Runs the examples' day (status, two receipts, the closure) against a virtual device of their
# own, on its pseudo-terminal and on a loopback address, each into an archive of its own.
# Arguments: the C example, korvane-emu, the library, Python (empty: none), the source tree.
set -euo pipefail
example="$1" emulator="$2" library="$3" python="$4" source="$5"
work="$(mktemp -d)"
emu_pid=""
cleanup() {
  if [ -n "$emu_pid" ]; then kill "$emu_pid" 2>/dev/null || true; wait "$emu_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

address="127.0.98.$((2 + $$ % 250))"
coproc EMU { exec "$emulator" --link "$work/tty" --udp "$address" --state "$work/device.state" 2>&1; }
emu_pid="$EMU_PID"
read -r -t 10 _ <&"${EMU[0]}" || { echo "korvane-emu did not start" >&2; exit 1; }

day() {  # name, then the program and its link arguments
  local name="$1"
  shift
  mkdir -p "$work/$name"
  if ! "$@" "$work/$name" >"$work/$name.out" 2>&1; then
    cat "$work/$name.out" >&2
    echo "$name: failed" >&2
    exit 1
  fi
  local signed
  signed="$(grep -c '^signed: ' "$work/$name.out" || true)"
  [ "$signed" = 2 ] || { cat "$work/$name.out" >&2; echo "$name: two signatures expected" >&2; exit 1; }
  ls "$work/$name"/*_c.txt >/dev/null 2>&1 || { echo "$name: no Z file" >&2; exit 1; }
  ls "$work/$name"/Z000*/*_a.txt >/dev/null 2>&1 || { echo "$name: no document filed" >&2; exit 1; }
}
day c-serial "$example" serial "$work/tty"
day c-net "$example" net "$address"
if [ -n "$python" ]; then
  export KORVANE_LIBRARY="$library" PYTHONPATH="$source/python"
  day py-serial "$python" "$source/examples/sign_day.py" serial "$work/tty"
  day py-net "$python" "$source/examples/sign_day.py" net "$address"
fi
# A wrong command line is told, not run.
if "$example" >/dev/null 2>&1; then echo "the C example ran without arguments" >&2; exit 1; fi
echo "examples: both links fine"
