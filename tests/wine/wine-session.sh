#!/bin/sh
# start: makes the prefix and starts a wineserver that stays up between test
#        programs (otherwise each program pays for a server start); see
#        korvane_wine_server in wine-env.sh.
# stop:  stops that server, for this prefix only.
# Device-side processes of the tests must be gone before stop: the server holds
# their pseudo-terminals and is told when one goes away.
set -e
. "$(dirname "$0")/wine-env.sh"
case "${1:-}" in
  start)
    korvane_wine_prefix
    korvane_wine_server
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
