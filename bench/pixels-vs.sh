#!/usr/bin/env bash
# Compares two Orvex builds' last screens, for a change that must not change a
# pixel: the bench workloads and the recorded sessions of real programs, under
# the plain, image and transparent themes, in the lean and the legacy drawing.
# Starts its own Xvfb and ends it.  Usage:
#   bench/pixels-vs.sh BASE_ORVEX NEW_ORVEX [--scale F] [--out DIR]
# Prints a table: THEME MODE WORKLOAD pixels=same|DIFF(N)|TIMEOUT, and a last
# line "all same" or "N differ"; exits 1 when any picture differs.
set -uo pipefail
cd "$(dirname "$0")/.."
base=$1 new=$2
shift 2
scale=0.02
out=build-bench/pixels-vs
while [ $# -gt 0 ]; do
  case "$1" in
    --scale) scale=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "bench/pixels-vs.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
mkdir -p "$out/work"
work=$out/work
python3 bench/genwork.py "$work" --scale "$scale"
for f in plain colour scattered; do
  python3 bench/frames.py --write "$f" 40 "$work/frames-$f.txt"
done
for f in tests/fuzz/corpus/fuzz_interpreter/rec_*; do cp "$f" "$work/$(basename "$f").txt"; done
[ -s "$work/big.png" ] || convert -size 1280x1024 gradient:navy-orange "$work/big.png"

num=80
while [ -e "/tmp/.X11-unix/X$num" ] || [ -e "/tmp/.X$num-lock" ]; do num=$((num + 1)); done
Xvfb ":$num" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null' EXIT
export DISPLAY=":$num"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "bench/pixels-vs.sh: Xvfb did not start" >&2; exit 1; }
export LC_ALL=C.UTF-8
hsetroot -fill "$work/big.png" >/dev/null  # what the transparent theme shows

bad=0
for theme in Orvex image transparent; do
  for mode in lean legacy; do
    legacy=0
    [ "$mode" = legacy ] && legacy=1
    for w in dense colour region cursor colourlong frames-plain frames-colour frames-scattered \
      rec_bash_colours rec_less rec_man rec_top rec_vim; do
      line=$(ORVEX_RENDER_LEGACY=$legacy bash bench/pixels.sh "$new" "$theme" "$work/$w.txt" \
        "$out/$theme-$mode-$w" "$base")
      printf '%s\t%s\t%s\n' "$theme" "$mode" "$line"
      [[ "$line" == *pixels=same ]] || bad=$((bad + 1))
    done
  done
done
if [ "$bad" -eq 0 ]; then echo "all same"; else echo "$bad differ"; fi
[ "$bad" -eq 0 ]
