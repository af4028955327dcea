#!/usr/bin/env bash
# What an integrator gets, checked from the outside: installs the build given (default:
# build) into a staging folder, checks what went where, runs every man page through man
# without warnings, builds the C example as an out-of-tree consumer through pkg-config and
# through find_package(Korvane), runs both and the Python example (the package installed with
# pip, offline) against the staged virtual device on both links, then makes the Debian
# packages, checks their contents and dependencies and, as root, installs them with dpkg.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
work="$(mktemp -d)"
emu_pid=""
cleanup() {
  if [ -n "$emu_pid" ]; then kill "$emu_pid" 2>/dev/null || true; wait "$emu_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

stage="$work/stage"
cmake --install "$build" --prefix "$stage" >/dev/null
libdir="$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")"
version="$(sed -n 's/^#define KORVANE_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\).*/\2/p' include/korvane.h | paste -sd.)"
for f in "$libdir/libkorvane.so.$version" "$libdir/libkorvane.so.0" "$libdir/libkorvane.so" include/korvane.h \
         "$libdir/pkgconfig/korvane.pc" "$libdir/cmake/Korvane/KorvaneConfig.cmake" \
         "$libdir/cmake/Korvane/KorvaneConfigVersion.cmake" "$libdir/cmake/Korvane/KorvaneTargets.cmake" \
         bin/korvane bin/korvane-emu share/man/man1/korvane.1 share/man/man1/korvane-emu.1 share/man/man3/korvane.3; do
  [ -e "$stage/$f" ] || fail "not installed: $f"
done
[ "$(readlink "$stage/$libdir/libkorvane.so.0")" = "libkorvane.so.$version" ] || fail "soname link"
objdump -p "$stage/$libdir/libkorvane.so.$version" | grep -q 'SONAME *libkorvane.so.0$' || fail "soname"
pages=("$stage"/share/man/man1/korvane.1 "$stage"/share/man/man1/korvane-emu.1 "$stage"/share/man/man3/korvane.3)
if [ -e "$build/tool/brenlow" ]; then
  for f in bin/brenlow share/man/man1/brenlow.1 share/applications/brenlow.desktop \
           share/icons/hicolor/scalable/apps/brenlow.svg; do
    [ -e "$stage/$f" ] || fail "not installed: $f"
  done
  pages+=("$stage"/share/man/man1/brenlow.1)
  [ "$("$stage/bin/brenlow" --version)" = "brenlow $version" ] || fail "brenlow --version"
fi
if [ -e "$build/service/korvane-service" ]; then
  for f in bin/korvane-service share/man/man1/korvane-service.1 share/doc/korvane/korvane-service/openapi.json \
           lib/systemd/system/korvane-service@.service; do
    [ -e "$stage/$f" ] || fail "not installed: $f"
  done
  pages+=("$stage"/share/man/man1/korvane-service.1)
  [ "$("$stage/bin/korvane-service" --version)" = "korvane-service $version" ] || fail "korvane-service --version"
  grep -q "^ExecStart=$stage/bin/korvane-service " "$stage/lib/systemd/system/korvane-service@.service" ||
    fail "the unit does not name the installed program"
  if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify --man=no "$stage/lib/systemd/system/korvane-service@.service" ||
      fail "systemd-analyze verify korvane-service@.service"
  fi
fi
for page in "${pages[@]}"; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "man -l $page: $warnings"
done
"$stage/bin/korvane" --version | grep -qx "korvane $version (library $version)" || fail "korvane --version"
[ "$("$stage/bin/korvane-emu" --version)" = "korvane-emu $version" ] || fail "korvane-emu --version"

# Two consumers of the staged tree: one through pkg-config, one through the CMake package.
export PKG_CONFIG_PATH="$stage/$libdir/pkgconfig"
[ "$(pkg-config --modversion korvane)" = "$version" ] || fail "pkg-config --modversion"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror examples/sign_day.c $(pkg-config --cflags --libs korvane) -o "$work/sign_day_pc"
cmake -S examples -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$stage" >/dev/null
cmake --build "$work/consumer" >/dev/null

# The staged virtual device on a pseudo-terminal and a loopback address of its own.
address="127.0.97.$((2 + $$ % 250))"
coproc EMU { exec "$stage/bin/korvane-emu" --link "$work/tty" --udp "$address" --state "$work/device.state" 2>&1; }
emu_pid="$EMU_PID"
read -r -t 10 _ <&"${EMU[0]}" || fail "korvane-emu did not start"
export LD_LIBRARY_PATH="$stage/$libdir"
run_day() {  # name, then the program and its link arguments
  local name="$1"
  shift
  mkdir -p "$work/$name"
  "$@" "$work/$name" >"$work/$name.out" 2>&1 || { cat "$work/$name.out" >&2; fail "$name failed"; }
  [ "$(grep -c '^signed: ' "$work/$name.out")" = 2 ] || fail "$name: two signatures expected"
  ls "$work/$name"/*_c.txt >/dev/null 2>&1 || fail "$name: no Z file"
}
run_day pc-serial "$work/sign_day_pc" serial "$work/tty"
run_day pc-net "$work/sign_day_pc" net "$address"
run_day cmake-serial "$work/consumer/sign_day" serial "$work/tty"
run_day cmake-net "$work/consumer/sign_day" net "$address"

# The Python package installed as a user would, offline, and its example on both links
# (Debian's own Python, whatever else is first on the path).
python3=/usr/bin/python3
[ -x "$python3" ] || python3=python3
"$python3" -m pip install --quiet --root-user-action=ignore --no-index --no-build-isolation --target "$work/site" ./python >/dev/null
rm -rf python/build python/korvane.egg-info
export KORVANE_LIBRARY="$stage/$libdir/libkorvane.so.0"
run_day py-serial env PYTHONPATH="$work/site" "$python3" examples/sign_day.py serial "$work/tty"
run_day py-net env PYTHONPATH="$work/site" "$python3" examples/sign_day.py net "$address"
unset KORVANE_LIBRARY LD_LIBRARY_PATH PKG_CONFIG_PATH

# Debian packages: contents, dependencies, and as root an install that works.
(cd "$build" && cpack -G DEB >/dev/null) || fail "cpack"
deb() { ls "$build"/"$1"_*.deb 2>/dev/null | head -1; }
for p in libkorvane0 libkorvane-dev korvane-tools; do [ -n "$(deb $p)" ] || fail "no $p package"; done
contents() { dpkg-deb -c "$(deb "$1")" | awk '{print $6 $7 $8}'; }
lib_files="$(contents libkorvane0)"
dev_files="$(contents libkorvane-dev)"
tool_files="$(contents korvane-tools)"
grep -q "libkorvane.so.0->libkorvane.so.$version" <<<"$lib_files" || fail "libkorvane0 contents"
grep -q "include/" <<<"$lib_files" && fail "libkorvane0 holds development files"
grep -q "usr/include/korvane.h" <<<"$dev_files" || fail "libkorvane-dev contents"
grep -q "pkgconfig/korvane.pc" <<<"$dev_files" || fail "libkorvane-dev: korvane.pc"
grep -q "cmake/Korvane/KorvaneConfig.cmake" <<<"$dev_files" || fail "libkorvane-dev: the CMake package"
grep -q "usr/bin/korvane-emu" <<<"$tool_files" || fail "korvane-tools contents"
grep -q "man1/korvane.1" <<<"$tool_files" || fail "korvane-tools: man page"
dpkg-deb -f "$(deb libkorvane0)" Depends | grep -q "libstdc++6" || fail "libkorvane0 dependencies"
dpkg-deb -f "$(deb libkorvane-dev)" Depends | grep -q "libkorvane0 (= $version)" || fail "libkorvane-dev dependencies"
dpkg-deb -f "$(deb korvane-tools)" Depends | grep -q "libkorvane0 (= $version)" || fail "korvane-tools dependencies"
dpkg-deb -f "$(deb korvane-tools)" Depends | grep -q "libssl3" || fail "korvane-tools: libssl3"
debs=("$(deb libkorvane0)" "$(deb libkorvane-dev)" "$(deb korvane-tools)")
if [ -n "$(deb brenlow)" ]; then
  dpkg-deb -f "$(deb brenlow)" Depends | grep -q "libkorvane0 (= $version)" || fail "brenlow dependencies"
  dpkg-deb -f "$(deb brenlow)" Depends | grep -q "libqt6widgets6" || fail "brenlow: Qt"
  debs+=("$(deb brenlow)")
fi
if [ "$(id -u)" -eq 0 ] && [ -z "$(dpkg-query -W -f='${Status}' libkorvane0 2>/dev/null | grep installed || true)" ]; then
  dpkg -i "${debs[@]}" >/dev/null
  ok=1
  [ "$(/usr/bin/korvane --version)" = "korvane $version (library $version)" ] || ok=0
  PKG_CONFIG_PATH= pkg-config --exists korvane || ok=0
  dpkg -P brenlow korvane-tools libkorvane-dev libkorvane0 >/dev/null 2>&1 || true
  [ "$ok" = 1 ] || fail "the installed packages do not work"
fi
echo "check-install: install, consumers, Python package, man pages and Debian packages are fine."
