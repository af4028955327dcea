#!/bin/sh
# Runs a Windows program under Wine in the test prefix (see wine-env.sh); CTest
# uses it as the emulator of every cross-compiled test program.
set -e
. "$(dirname "$0")/wine-env.sh"
korvane_wine_prefix
korvane_wine_server
exec wine "$@"
