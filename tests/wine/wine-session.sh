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
    # In the foreground, inside this session: a server of its own session would
    # take the first pseudo-terminal a test opens as its controlling terminal
    # and be sent a hang-up (and list all its objects) whenever one goes away.
    # Its output goes to a file in the root, never into a test's output.
    wineserver -f -p >>"$korvane_wine_root/wineserver.log" 2>&1 </dev/null &
    # Ready once its socket is there (in a folder of Wine's choosing under /tmp).
    server="server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")"
    for _ in $(seq 1 100); do
      ls /tmp/.wine-"$(id -u)"/"$server"/socket /tmp/wine-*/"$server"/socket >/dev/null 2>&1 && break
      sleep 0.05
    done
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
