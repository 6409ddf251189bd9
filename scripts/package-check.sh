#!/usr/bin/env bash
# Builds the Debian package both ways a user or a distribution would (cpack
# from a build directory, dpkg-buildpackage from debian/), checks both and the
# source package with lintian, checks that a checkout at another path builds the same package byte
# for byte and that the two builds hold the same files, fields and scripts,
# then installs each on this machine with apt-get, runs the installed orvex
# under its own Xvfb as a new user would and purges it again.  Needs root (or
# sudo); it refuses to run over an orvex package that is already installed and
# puts the x-terminal-emulator alternative back as it found it.
# Usage: scripts/package-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
bash scripts/deps.sh package

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if dpkg-query -W -f='${Status}' orvex 2>/dev/null | grep -q 'install ok installed'; then
  echo "package-check: an orvex package is already installed; remove it first" >&2
  exit 1
fi

version=$(dpkg-parsechangelog -l debian/changelog -S Version)
# Every build below is reproducible from the release's date, as a Debian
# build is from its changelog's.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -S Timestamp)
export SOURCE_DATE_EPOCH
jobs=$(nproc 2>/dev/null || echo 2)

work=$(mktemp -d)
xvfb=""
installed=""
alt_state=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  [ -n "$installed" ] && $sudo apt-get remove -y --purge orvex >/dev/null 2>&1
  [ -n "$alt_state" ] && restore_alternative
  rm -rf "$work"
}
trap cleanup EXIT

fail=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}" 2>/dev/null; then echo "ok   $1"; else echo "FAIL $1"; fail=1; fi
}
quiet() { "$@" >/dev/null 2>&1; }

# Copies the source tree (what git tracks or would track, or everything but
# build directories outside a checkout) to a new directory.
copy_tree() {  # copy_tree DESTINATION
  mkdir -p "$1"
  if git -C "$top" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$top" ls-files -z --cached --others --exclude-standard |
      (cd "$top" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\n" "$f"; done' sh) |
      tar -C "$top" -cf - -T - | tar -C "$1" -xf -
  else
    tar -C "$top" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$1" -xf -
  fi
}

# The README's package commands, in a source tree; prints the package's path.
build_cpack() {  # build_cpack SOURCE_DIR
  local build=$1/build-pkg
  cmake -S "$1" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
  rm -f "$build"/orvex_*.deb
  (cd "$build" && cpack -G DEB >/dev/null)
  ls "$build"/orvex_*.deb
}

echo "== cpack package"
cpack_deb=$(build_cpack "$top")
dpkg-deb -f "$cpack_deb" Package Version Depends Recommends

echo "== the same package from a checkout at another path"
copy_tree "$work/elsewhere/orvex"
other_deb=$(build_cpack "$work/elsewhere/orvex")
check "the package built at $work/elsewhere is byte for byte the same" cmp -s "$cpack_deb" "$other_deb"
if ! cmp -s "$cpack_deb" "$other_deb"; then
  mkdir -p "$work/a" "$work/b"
  dpkg-deb -x "$cpack_deb" "$work/a"
  dpkg-deb -x "$other_deb" "$work/b"
  diff -r "$work/a" "$work/b" || true
fi

echo "== dpkg-source -b, dpkg-buildpackage -us -uc -b"
source=$work/debian-build/orvex-$version
copy_tree "$source"
(cd "$work/debian-build" && dpkg-source -b "orvex-$version" >"$work/dpkg-source.log" 2>&1) ||
  { cat "$work/dpkg-source.log"; exit 1; }
dsc=$(ls "$work"/debian-build/orvex_"$version".dsc)
(cd "$source" && dpkg-buildpackage -us -uc -b >"$work/dpkg-buildpackage.log" 2>&1) ||
  { tail -40 "$work/dpkg-buildpackage.log"; exit 1; }
debian_deb=$(ls "$work"/debian-build/orvex_"$version"_*.deb)
changes=$(ls "$work"/debian-build/orvex_"$version"_*.changes)
dpkg-deb -f "$debian_deb" Package Version Depends Recommends

echo "== lintian"
lint() {  # lint LABEL FILE: errors and warnings fail, the rest is shown
  local out status=0
  out=$(lintian -I --pedantic --fail-on error,warning "$2" 2>&1) || status=$?
  out=$(grep -v '^running with root privileges' <<<"$out" || true)
  [ -n "$out" ] && sed 's/^/     /' <<<"$out"
  check "lintian: $1 has no errors or warnings ($(grep -c '^[EW]:' <<<"$out" || true) found)" \
    test "$status" -eq 0
}
lint "the cpack package" "$cpack_deb"
lint "the source package" "$dsc"
lint "the dpkg-buildpackage upload (package, debug symbols, buildinfo)" "$changes"

echo "== the two packages"
members() {  # the package's paths, without the top directory entry
  dpkg-deb -c "$1" | awk '{print $1, $6}' | grep -v ' \./$' | sort
}
check "the same files with the same modes" \
  diff <(members "$cpack_deb") <(members "$debian_deb")
fields() {
  for field in Package Version Architecture Maintainer Section Priority Depends Recommends \
    Description; do
    printf '%s: %s\n' "$field" "$(dpkg-deb -f "$1" "$field")"
  done
}
check "the same control fields and dependencies" diff <(fields "$cpack_deb") <(fields "$debian_deb")
mkdir -p "$work/control/cpack" "$work/control/debian"
dpkg-deb -e "$cpack_deb" "$work/control/cpack"
dpkg-deb -e "$debian_deb" "$work/control/debian"
rm -f "$work"/control/*/control "$work"/control/*/md5sums
check "the same maintainer scripts and triggers ($(ls "$work/control/cpack" | xargs))" \
  diff -r "$work/control/cpack" "$work/control/debian"

# A terminal the system already has as its default: the package must leave it
# the default, whether it was chosen by priority or by hand.
alt=x-terminal-emulator
alt_query() { { update-alternatives --query "$alt" 2>/dev/null || true; } | sed -n "s/^$1: //p"; }
alt_state=$(alt_query Status)
alt_value=$(alt_query Value)
other_terminal=$work/other-terminal
printf '#!/bin/sh\nexit 0\n' >"$other_terminal"
chmod 755 "$work" "$other_terminal"
restore_alternative() {
  $sudo update-alternatives --remove "$alt" "$other_terminal" >/dev/null 2>&1 || true
  if [ "$alt_state" = manual ] && [ -n "$alt_value" ]; then
    $sudo update-alternatives --set "$alt" "$alt_value" >/dev/null 2>&1 || true
  fi
  alt_state=""
}
[ -n "$alt_state" ] || alt_state=none

num=90
while [ -e "/tmp/.X11-unix/X$num" ] || [ -e "/tmp/.X$num-lock" ]; do num=$((num + 1)); done
Xvfb ":$num" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do DISPLAY=":$num" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

install_check() {  # install_check LABEL DEB PRIORITY MODE
  local deb=$2 before
  echo "== $1: apt-get install $(basename "$deb") over a default terminal chosen $4"
  $sudo update-alternatives --install "/usr/bin/$alt" "$alt" "$other_terminal" "$3" >/dev/null
  if [ "$4" = "by hand" ]; then $sudo update-alternatives --set "$alt" "$other_terminal" >/dev/null; fi
  before=$(alt_query Value)
  installed=1
  $sudo apt-get install -y "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }

  check "installed files" test -x /usr/bin/orvex -a -f /usr/share/man/man1/orvex.1.gz \
    -a -f /usr/share/applications/orvex.desktop -a -f /usr/share/icons/hicolor/48x48/apps/orvex.png \
    -a -f /usr/share/doc/orvex/copyright -a -f /usr/share/doc/orvex/changelog.gz
  check "default theme in the data directory" test -f /usr/share/orvex/themes/Orvex/MAIN
  check "terminfo entry orvex" quiet infocmp -A /usr/share/terminfo orvex
  check "orvex --version with DISPLAY unset prints \"Orvex $version\"" \
    test "$(env -u DISPLAY orvex --version 2>/dev/null)" = "Orvex $version"
  local rendered
  rendered=$(MANPAGER=cat MANWIDTH=80 man -l /usr/share/man/man1/orvex.1.gz 2>&1)
  check "man -l renders the page" grep -q '^OPTIONS' <<<"$rendered"
  check "offered as x-terminal-emulator" \
    grep -qx /usr/bin/orvex <<<"$(update-alternatives --list "$alt" 2>/dev/null)"
  check "the existing default stays ($before)" test "$(alt_query Value)" = "$before"
  # Chosen, the alternative's manual page is orvex's; then the old choice again.
  $sudo update-alternatives --set "$alt" /usr/bin/orvex >/dev/null
  check "man page slave x-terminal-emulator.1.gz is orvex.1.gz" \
    test "$(readlink -f /usr/share/man/man1/x-terminal-emulator.1.gz)" = /usr/share/man/man1/orvex.1.gz
  $sudo update-alternatives --set "$alt" "$before" >/dev/null
  [ "$4" = "by hand" ] || $sudo update-alternatives --auto "$alt" >/dev/null

  # A new user: an empty home and working directory, no ORVEXPATH.  The command
  # in the terminal writes what it prints to a file the check reads back.
  rm -rf "$work/home" "$work/cwd" "$work/out"
  mkdir -p "$work/home" "$work/cwd"
  local inner='echo $TERM; infocmp >/dev/null && echo ok' status=0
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

  echo "== $1: apt-get remove --purge orvex"
  $sudo apt-get remove -y --purge orvex >/dev/null
  installed=""
  local left
  left=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}' |
    while read -r path; do [ -e "$path" ] || [ -L "$path" ] && echo "$path"; done || true)
  check "no file of the package is left${left:+: $left}" test -z "$left"
  check "dpkg has forgotten the package" test -z "$(ls /var/lib/dpkg/info/orvex.* 2>/dev/null)" \
    -a -z "$(dpkg-query -W -f='${Status}' orvex 2>/dev/null | grep -v not-installed)"
  check "no longer an x-terminal-emulator, and no link names orvex" \
    test -z "$(update-alternatives --list "$alt" 2>/dev/null | grep -x /usr/bin/orvex)" \
    -a -z "$(find /etc/alternatives -lname '*orvex*' 2>/dev/null)"
  check "the default is still $before" test "$(alt_query Value)" = "$before"
  $sudo update-alternatives --remove "$alt" "$other_terminal" >/dev/null 2>&1
}

install_check "cpack package" "$cpack_deb" 20 "by priority"
install_check "dpkg-buildpackage package" "$debian_deb" 5 "by hand"
restore_alternative

if [ "$fail" -eq 0 ]; then
  echo "== package check passed: cpack and dpkg-buildpackage packages of orvex $version"
fi
exit "$fail"
