#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Orvex need,
# asking apt only for what is missing.  Usage: scripts/deps.sh [run|test|package]
set -euo pipefail
what=${1:-test}

build_pkgs=(g++ cmake ninja-build pkg-config libx11-dev libxext-dev libimlib2-dev libxpm-dev libxkbcommon-dev ncurses-bin)
run_pkgs=(xvfb xfonts-base x11-utils imagemagick)
test_pkgs=(libgtest-dev googletest xvfb xfonts-base x11-utils xdotool xclip imagemagick
           openbox hsetroot clang libclang-rt-14-dev procps psmisc vim less htop man-db
           nano dialog whiptail readline-common mc fzf)

pkgs=("${build_pkgs[@]}")
# The manual page and desktop entry checks.
doc_pkgs=(groff-base mandoc desktop-file-utils)
# The package check: cpack's and the source package's builds, and lintian.
package_pkgs=(dpkg-dev debhelper fakeroot lintian man-db)
case "$what" in
  run) pkgs+=("${run_pkgs[@]}") ;;
  package) pkgs+=("${run_pkgs[@]}" "${package_pkgs[@]}") ;;
  test) pkgs+=("${test_pkgs[@]}" "${doc_pkgs[@]}") ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if ! $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; then
  $sudo apt-get update >/dev/null
  $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
fi
