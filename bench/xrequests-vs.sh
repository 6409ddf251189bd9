#!/usr/bin/env bash
# Compares the X requests two Orvex builds make, byte for byte, for a change
# that must not change what the terminal asks of the server: each workload is
# fed in paced pieces, so that every piece is drawn in a refresh of its own,
# under the plain, image and transparent themes, in the lean and the legacy
# drawing.  The first build runs twice: a workload whose requests differ
# between those two runs depends on timing and is reported UNSTABLE.  Starts
# its own Xvfb and a recording proxy display, and ends them.  Usage:
#   bench/xrequests-vs.sh BASE_ORVEX NEW_ORVEX [--bytes N] [--out DIR]
#     [--themes "Orvex image transparent"] [--only "WORKLOAD..."]
# Prints THEME MODE WORKLOAD requests=same(COUNT)|DIFF(LINE)|UNSTABLE|TIMEOUT
# and a last line "all same" or "N differ"; exits 1 when any differs.
set -uo pipefail
cd "$(dirname "$0")/.."
top=$PWD
# Segment ids of the shared image differ from run to run, and what is
# composed in it is no request: the requests compared are those of image text
# (bench/pixels-vs.sh compares the shared image's pixels).
export ORVEX_RENDER_SHM=0
base=$1 new=$2
shift 2
bytes=40000
out=build-bench/xrequests-vs
themes="Orvex image transparent"
# (colourlong would repeat colour: its first bytes are the same)
only="dense colour region cursor frames-plain frames-colour frames-scattered rec_bash_colours
  rec_less rec_man rec_top rec_vim"
while [ $# -gt 0 ]; do
  case "$1" in
    --bytes) bytes=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --themes) themes=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    *) echo "bench/xrequests-vs.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
mkdir -p "$out/work"
out=$(cd "$out" && pwd)
work=$out/work
python3 bench/genwork.py "$work" --scale 0.02
for f in plain colour scattered; do
  python3 bench/frames.py --write "$f" 40 "$work/frames-$f.txt"
done
for f in tests/fuzz/corpus/fuzz_interpreter/rec_*; do cp "$f" "$work/$(basename "$f").txt"; done
# The first bytes of the long workloads: enough pieces, a bounded run.
for w in dense colour region cursor frames-plain frames-colour; do
  head -c "$bytes" "$work/$w.txt" >"$work/$w.head"
  mv "$work/$w.head" "$work/$w.txt"
done
[ -s "$work/big.png" ] || convert -size 1280x1024 gradient:navy-orange "$work/big.png"

free_display() {
  local n=$1
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  echo "$n"
}
real=$(free_display 84)
Xvfb ":$real" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
proxy_pid=""
served=""
cleanup() {
  [ -n "$proxy_pid" ] && kill "$proxy_pid" 2>/dev/null && wait "$proxy_pid" 2>/dev/null
  [ -n "$served" ] && rm -f "/tmp/.X11-unix/X$served"
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT
export DISPLAY=":$real"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "bench/xrequests-vs.sh: Xvfb did not start" >&2; exit 1; }
export LC_ALL=C.UTF-8
export ORVEXPATH=${ORVEXPATH:-$top/themes}
hsetroot -fill "$work/big.png" >/dev/null  # what the transparent theme shows
served=$(free_display $((real + 1)))

# One run of a build under the proxy: the requests go to TRACE, normalised.
record() {  # orvex theme legacy workfile trace
  local orvex=$1 theme=$2 legacy=$3 file=$4 trace=$5
  rm -f "/tmp/.X11-unix/X$served"  # a socket left by the last proxy would be taken for it
  python3 bench/xrequests.py proxy "$real" "$served" "$trace.raw" &
  proxy_pid=$!
  for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X$served" ] && break; sleep 0.05; done
  # The same command line for every build: Xlib leaves bytes of earlier
  # requests in the padding of later ones.
  mkdir -p "$out/bin"
  ln -sf "$orvex" "$out/bin/orvex"
  rm -f "$out/run.window"
  local child='stty -echo; python3 "$1" pace "$2" 1024 0.03; echo "$WINDOWID" >"$3.part"
    mv "$3.part" "$3"; exec sleep 600'
  DISPLAY=":$served" ORVEX_RENDER_LEGACY=$legacy "$out/bin/orvex" -g 80x24 -F 7x14 -L 1000 \
    -t "$theme" -e sh -c "$child" sh "$top/bench/xrequests.py" "$file" "$out/run.window" \
    </dev/null >/dev/null 2>&1 &
  local pid=$! ok=0
  for _ in $(seq 600); do [ -s "$out/run.window" ] && { ok=1; break; }; sleep 0.1; done
  sleep 0.5  # the last refresh
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  sleep 0.2
  kill "$proxy_pid" 2>/dev/null
  wait "$proxy_pid" 2>/dev/null
  proxy_pid=""
  python3 bench/xrequests.py normalise "$trace.raw" >"$trace"
  [ "$ok" = 1 ]
}

bad=0
for theme in $themes; do
  for mode in lean legacy; do
    legacy=0
    [ "$mode" = legacy ] && legacy=1
    for w in $only; do
      t=$out/$theme-$mode-$w
      if ! record "$base" "$theme" "$legacy" "$work/$w.txt" "$t.base1" ||
        ! record "$base" "$theme" "$legacy" "$work/$w.txt" "$t.base2" ||
        ! record "$new" "$theme" "$legacy" "$work/$w.txt" "$t.new"; then
        result=TIMEOUT
      elif ! cmp -s "$t.base1" "$t.base2"; then
        result=UNSTABLE
        cmp -s "$t.new" "$t.base1" || cmp -s "$t.new" "$t.base2" || result="UNSTABLE,DIFF"
      elif cmp -s "$t.base1" "$t.new"; then
        result="same($(wc -l <"$t.new"))"
      else
        result="DIFF($(cmp "$t.base1" "$t.new" | sed 's/.*line //'))"
      fi
      printf '%s\t%s\t%s\trequests=%s\n' "$theme" "$mode" "$w" "$result"
      [[ "$result" == same* ]] || bad=$((bad + 1))
    done
  done
done
if [ "$bad" -eq 0 ]; then echo "all same"; else echo "$bad differ"; fi
[ "$bad" -eq 0 ]
