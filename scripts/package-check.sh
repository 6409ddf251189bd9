#!/usr/bin/env bash
# Builds the Debian package, installs it on this machine with apt-get, runs the
# installed orvex under its own Xvfb as a new user would and removes the
# package again.  Needs root (or sudo); it refuses to run over an orvex package
# that is already installed.  Usage: scripts/package-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
bash scripts/deps.sh run

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# dpkg-shlibdeps works out the package's library dependencies.
if ! command -v dpkg-shlibdeps >/dev/null; then
  $sudo apt-get install -y --no-install-recommends dpkg-dev >/dev/null
fi
if dpkg-query -W -f='${Status}' orvex 2>/dev/null | grep -q 'install ok installed'; then
  echo "package-check: an orvex package is already installed; remove it first" >&2
  exit 1
fi

echo "== build and package"
build=$top/build-pkg
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DORVEX_DATA_DIR=/usr/share/orvex >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
rm -f "$build"/orvex_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/orvex_*.deb)
dpkg-deb -f "$deb" Package Version Depends Recommends

work=$(mktemp -d)
xvfb=""
installed=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  [ -n "$installed" ] && $sudo apt-get remove -y --purge orvex >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

echo "== apt-get install $(basename "$deb")"
installed=1
$sudo apt-get install -y "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }

fail=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}" 2>/dev/null; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi
}
check "installed files" test -x /usr/bin/orvex -a -f /usr/share/man/man1/orvex.1 \
  -a -f /usr/share/applications/orvex.desktop -a -f /usr/share/icons/hicolor/48x48/apps/orvex.png
check "default theme in the data directory" test -f /usr/share/orvex/themes/Orvex/MAIN
quiet() { "$@" >/dev/null 2>&1; }
check "terminfo entry orvex" quiet infocmp -A /usr/share/terminfo orvex
check "offered as x-terminal-emulator" \
  grep -qx /usr/bin/orvex <<<"$(update-alternatives --list x-terminal-emulator 2>/dev/null)"
rendered=$(MANPAGER=cat MANWIDTH=80 man -l /usr/share/man/man1/orvex.1 2>&1)
check "man -l renders the page" grep -q '^OPTIONS' <<<"$rendered"

num=90
while [ -e "/tmp/.X11-unix/X$num" ] || [ -e "/tmp/.X$num-lock" ]; do num=$((num + 1)); done
Xvfb ":$num" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do DISPLAY=":$num" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# A new user: an empty home and working directory, no ORVEXPATH.  The command
# in the terminal writes what it prints to a file the check reads back.
mkdir -p "$work/home" "$work/cwd"
inner='echo $TERM; infocmp >/dev/null && echo ok'
status=0
(cd "$work/cwd" && env -i HOME="$work/home" PATH=/usr/bin:/bin DISPLAY=":$num" \
  timeout 30 orvex -e sh -c "sh -c '$inner' >'$work/out' 2>&1") 2>"$work/err" || status=$?
check "orvex exits with status 0 (got $status)" test "$status" -eq 0
check "orvex writes no message" test ! -s "$work/err"
check "the child sees TERM=orvex and infocmp finds it" \
  test "$(cat "$work/out" 2>/dev/null)" = "$(printf 'orvex\nok')"
if [ "$fail" -ne 0 ]; then
  echo "-- stderr of orvex:"; cat "$work/err"
  echo "-- output in the terminal:"; cat "$work/out" 2>/dev/null || true
fi

echo "== apt-get remove orvex"
$sudo apt-get remove -y --purge orvex >/dev/null
installed=""
check "package removed" test ! -e /usr/bin/orvex -a ! -e /usr/share/terminfo/o/orvex
check "no longer an x-terminal-emulator" \
  test -z "$(update-alternatives --list x-terminal-emulator 2>/dev/null | grep -x /usr/bin/orvex)"
[ "$fail" -eq 0 ] && echo "== package check passed"
exit "$fail"
