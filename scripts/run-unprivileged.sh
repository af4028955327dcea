#!/usr/bin/env bash
# Run as root (as CI does), the suites that touch files, pseudo-terminals and UDP ports run once
# more as the unprivileged user "nobody": root passes permission checks that a till's user fails,
# and would hide such faults. Run as anyone else, there is nothing to add.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Not root: the suites have already run unprivileged."
  exit 0
fi
user=nobody
suites=(link/link_tests sdnp/sdnp_tests commands/commands_tests signing/signing_tests
        signing_z/signing_z_tests e2e/e2e_tests e2e/sdnp_e2e_tests emulator/emulator_tests cli/cli_tests
        service/service_tests)
probe="$(cd "$dir" && pwd)/tests/signing/signing_tests"
if ! runuser -u "$user" -- test -x "$probe"; then
  echo "error: $user cannot reach $probe; make the repository's folders traversable (chmod o+x)" >&2
  exit 1
fi
scratch="$(mktemp -d)"
chmod 1777 "$scratch"
trap 'rm -rf "$scratch"' EXIT
for suite in "${suites[@]}"; do
  echo "== $suite as $user"
  runuser -u "$user" -- env HOME="$scratch" TMPDIR="$scratch" "$dir/tests/$suite" --gtest_brief=1
done
echo "The file, line and socket suites pass as $user too."
