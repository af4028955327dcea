# Sourced by the Wine scripts: one prefix per test root, in a temporary folder,
# with nothing of the user's own desktop, home or display.
#   KORVANE_WINE_ROOT  the folder that holds the prefix (default: one per user
#                      under the temporary folder, kept between runs)
korvane_wine_root="${KORVANE_WINE_ROOT:-${TMPDIR:-/tmp}/korvane-wine-$(id -u)}"
mkdir -p "$korvane_wine_root/home"
export WINEPREFIX="$korvane_wine_root/prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export HOME="$korvane_wine_root/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$korvane_wine_root/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# No display: message boxes return at once and no window ever shows.
unset DISPLAY WAYLAND_DISPLAY

# Creates the prefix once; parallel callers wait for the first.
korvane_wine_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i >/dev/null 2>&1
      wineserver -w
    fi
  ) 9>"$korvane_wine_root/.prefix-lock"
}

# The socket of this prefix's server (in a folder of Wine's choosing under /tmp).
korvane_wine_server_socket() {
  server="server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")"
  ls /tmp/.wine-"$(id -u)"/"$server"/socket /tmp/wine-*/"$server"/socket 2>/dev/null | head -n 1
}

# Starts a server that stays up between programs, unless one is there.
# In the foreground, inside this session: a server in a session of its own (as
# Wine starts one by itself) takes the first pseudo-terminal a test opens as
# its controlling terminal, and is hung up on, and lists all its objects,
# whenever one goes away. Its output goes to a file in the root.
korvane_wine_server() {
  [ -n "$(korvane_wine_server_socket)" ] && return 0
  (
    flock 9
    if [ -z "$(korvane_wine_server_socket)" ]; then
      wineserver -f -p >>"$korvane_wine_root/wineserver.log" 2>&1 </dev/null 9>&- &
      for _ in $(seq 1 100); do
        [ -n "$(korvane_wine_server_socket)" ] && break
        sleep 0.05
      done
      # The prefix's own background programs start with the first Windows
      # program and keep its output streams: let that be this one, so that
      # they never hold a test's output open.
      wine cmd.exe /c exit >>"$korvane_wine_root/wineserver.log" 2>&1 </dev/null 9>&-
    fi
  ) 9>"$korvane_wine_root/.server-lock"
}
