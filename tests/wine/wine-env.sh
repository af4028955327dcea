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
