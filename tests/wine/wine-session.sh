#!/bin/sh
# start: makes the prefix and starts a wineserver that stays up between test
#        programs (otherwise each program pays for a server start).
# stop:  stops that server, for this prefix only.
# Device-side processes of the tests must be gone before stop: the server holds
# their pseudo-terminals and is told when one goes away.
set -e
. "$(dirname "$0")/wine-env.sh"
case "${1:-}" in
  start)
    korvane_wine_prefix
    # Its diagnostics (it lists its objects when a terminal it holds hangs up)
    # go to a file in the root, not into a test's output.
    wineserver -p >>"$korvane_wine_root/wineserver.log" 2>&1 </dev/null
    # The prefix's own background programs start with the first Windows
    # program and keep its output streams; let that be this one, so that they
    # never hold a test's output open.
    wine cmd.exe /c exit >>"$korvane_wine_root/wineserver.log" 2>&1 </dev/null
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
