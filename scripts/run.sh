#!/usr/bin/env bash
# Builds Orvex and starts it.  On a display it opens the terminal there (any
# arguments go to orvex).  Without DISPLAY it starts a virtual X server, runs a
# short demo inside the terminal and writes a PNG screenshot, printing its path.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
bash scripts/deps.sh run

cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_TESTS=OFF >/dev/null
cmake --build build-run --target orvex -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
export ORVEXPATH="$top/themes"
# The terminal's own description, compiled by the build, ahead of the system's.
export TERMINFO_DIRS="$top/build-run/terminfo:${TERMINFO_DIRS:+$TERMINFO_DIRS:}/etc/terminfo:/lib/terminfo:/usr/share/terminfo"

if [ -n "${DISPLAY:-}" ]; then
  exec "$top/build-run/orvex" "$@"
fi

# No display: a virtual server on a free display number.
num=90
while [ -e "/tmp/.X11-unix/X$num" ] || [ -e "/tmp/.X$num-lock" ]; do num=$((num + 1)); done
Xvfb ":$num" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY=":$num"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

shot="${TMPDIR:-/tmp}/orvex-demo-$$.png"
# The demo tells the window it runs in through WINDOWID, so that the
# screenshot shows the terminal alone.
wid="${TMPDIR:-/tmp}/orvex-demo-$$.wid"
demo='echo "$WINDOWID" >"$1"
printf "\033[1mOrvex\033[0m demo: TERM=%s  \033[31mred \033[32mgreen \033[34mblue \033[7mreverse\033[0m \033[4munderline\033[0m\n\n" "$TERM"
for c in 0 1 2 3 4 5 6 7; do printf "\033[4%sm  \033[0m" "$c"; done; printf "\n\n"
for c in 1 2 3 4 5 6; do printf "\033[1;3%smbold %s \033[0m" "$c" "$c"; done; printf "\n\n"
ls -l --color=always --time-style=+ src; sleep 30'
"$top/build-run/orvex" -g 80x24 -e sh -c "$demo" sh "$wid" 2>/dev/null &
term=$!
for _ in $(seq 50); do [ -s "$wid" ] && break; sleep 0.1; done
sleep 1
target=root
[ -s "$wid" ] && target=$(cat "$wid")
if ! import -window "$target" "$shot" 2>/dev/null; then
  xwd -root -silent | convert xwd:- "$shot"
fi
kill "$term" 2>/dev/null || true
wait "$term" 2>/dev/null || true
rm -f "$wid"
echo "screenshot: $shot"
