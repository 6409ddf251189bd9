#!/usr/bin/env bash
# Benchmarks Orvex against xterm, rxvt-unicode and st on one private Xvfb, with
# the pty drain limit and the drawing floor beside them, and prints medians and
# ratios.  Usage: bench/run.sh [--reps N] [--startup-reps N] [--scale F]
#   [--peers "xterm urxvt st"] [--orvex PATH] [--variant NAME=PATH]... [--quick]
#   [--no-check] [--frames N] [--keys N]
#   [--only "dense colour region cursor startup scrollback replay pause tiled shaded imgstart
#            frames latency memory pixels"]
# --orvex replaces the Orvex built here; each --variant adds another Orvex build
# timed in the same run (for before/after figures).  --only runs just the named
# rows.  Raw tables and the summary go to build-bench/bench-results/DATE/.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

reps=5
startup_reps=20
scale=1
peers="xterm urxvt st"
orvex_bin=""
variants=()
check=1
only="dense colour region cursor startup scrollback replay pause tiled shaded imgstart frames latency memory pixels"
frames=150
keys=60
while [ $# -gt 0 ]; do
  case "$1" in
    --reps) reps=$2; shift 2 ;;
    --startup-reps) startup_reps=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --peers) peers=$2; shift 2 ;;
    --orvex) orvex_bin=$2; shift 2 ;;
    --variant) variants+=("$2"); shift 2 ;;
    --quick) reps=3; startup_reps=5; scale=0.1; frames=50; keys=20; shift ;;
    --no-check) check=0; shift ;;
    --only) only=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --keys) keys=$2; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "bench/run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

# --- Packages: the build, the X tools and the peers, all from Debian.
pkgs=(g++ cmake ninja-build pkg-config libx11-dev libxext-dev libimlib2-dev libxpm-dev
      libxdamage-dev libxtst-dev libgtest-dev googletest python3 xvfb xfonts-base x11-utils
      xdotool xclip imagemagick
      xterm rxvt-unicode stterm fonts-dejavu-core time bsdutils coreutils hsetroot)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  if ! $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; then
    $sudo apt-get update >/dev/null
    $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi

# --- Build: a Release orvex and orvex-replay, and the drawing-floor client.
build=$top/build-bench
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target orvex orvex-replay -j "$jobs" >/dev/null
g++ -std=c++20 -O2 -Wall -Wextra -o "$build/drawfloor" bench/drawfloor.cpp -lX11
g++ -std=c++20 -O2 -Wall -Wextra -o "$build/keylat" bench/keylat.cpp -lX11 -lXdamage -lXtst
g++ -std=c++20 -O2 -Wall -Wextra -o "$build/framefloor" bench/framefloor.cpp -lX11
replay=$build/tools/orvex-replay

# The Orvex builds under test: "orvex" and "orvex:NAME" for each variant.  A
# build's orvex-replay is the one beside it in tools/, when there is one.
declare -A orvex_path replay_path
orvex_path[orvex]=${orvex_bin:-$build/orvex}
replay_path[orvex]=$replay
[ -n "$orvex_bin" ] && replay_path[orvex]=$(dirname "$orvex_bin")/tools/orvex-replay
builds="orvex"
for v in "${variants[@]}"; do
  orvex_path["orvex:${v%%=*}"]=${v#*=}
  replay_path["orvex:${v%%=*}"]=$(dirname "${v#*=}")/tools/orvex-replay
  builds="$builds orvex:${v%%=*}"
done
selected() { [[ " $only " == *" $1 "* ]]; }

results=$build/bench-results/$(date +%Y%m%d-%H%M%S)
work=$build/bench-work
mkdir -p "$results" "$work"
python3 bench/genwork.py "$work" --scale "$scale"

# --- A private X server on a free display number; everything started is ended.
num=70
while [ -e "/tmp/.X11-unix/X$num" ] || [ -e "/tmp/.X$num-lock" ]; do num=$((num + 1)); done
# -noreset: the desktop background set for the background rows outlives the
# clients between runs.
Xvfb ":$num" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$num"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "bench/run.sh: Xvfb did not start" >&2; exit 1; }
export LC_ALL=C.UTF-8

# 80 x 24 cells of the 7 x 14 core font; st has only client-side fonts, and
# DejaVu Sans Mono at 11 pixels gives it the same 7 x 14 cell.  A name of the
# form WHO@N gives the terminal N lines of scrollback instead of 1000.
term_cmd=()
set_term_cmd() {
  local who=${1%@*} lines=1000
  [[ "$1" == *@* ]] && lines=${1##*@}
  case "$who" in
    orvex*) term_cmd=(env ORVEX_BENCH_STATS=1 "${orvex_path[$who]}" -g 80x24 -F 7x14 -L "$lines" -e) ;;
    xterm) term_cmd=(xterm -geometry 80x24 -fn 7x14 -sl "$lines" -e) ;;
    urxvt) term_cmd=(urxvt -geometry 80x24 -fn 7x14 -sl "$lines" -e) ;;
    st) term_cmd=(stterm -g 80x24 -f "DejaVu Sans Mono:pixelsize=11" -e) ;;
  esac
}

# Runs one timed command; appends "workload who rep seconds peak_kb" to
# times.tsv, and Orvex's counters to stats.tsv.  A terminal's own exit status
# does not count (st ends with an error when its child is gone); a time-out does.
timed() {
  local workload=$1 who=$2 rep=$3
  shift 3
  local t0 t1 status=0
  t0=$EPOCHREALTIME
  timeout 600 /usr/bin/time -f "%M" -o "$results/rss.tmp" "$@" \
    </dev/null >/dev/null 2>"$results/stderr.tmp" || status=$?
  t1=$EPOCHREALTIME
  if [ "$status" -eq 124 ] || [ ! -s "$results/rss.tmp" ]; then
    echo "bench/run.sh: $who did not finish $workload" >&2
    return 1
  fi
  local us=$((${t1/./} - ${t0/./}))
  printf '%s\t%s\t%s\t%d.%06d\t%s\n' "$workload" "$who" "$rep" $((us / 1000000)) \
    $((us % 1000000)) "$(tail -1 "$results/rss.tmp")" >>"$results/times.tsv"
  local line
  line=$(grep '^orvex-stats ' "$results/stderr.tmp" || true)
  if [ -n "$line" ]; then
    printf '%s\t%s\t%s\t%s\n' "$workload" "$who" "$rep" "$line" >>"$results/stats.tsv"
  fi
}

run_terminal() {  # workload who rep command...
  local workload=$1 who=$2 rep=$3
  shift 3
  set_term_cmd "$who"
  timed "$workload" "$who" "$rep" "${term_cmd[@]}" "$@" || true
}

workloads=""
for w in dense colour region cursor; do selected "$w" && workloads="$workloads $w"; done
: >"$results/times.tsv"
: >"$results/stats.tsv"

echo "== timing: $reps repetitions of each workload, $startup_reps of startup" >&2
for rep in $(seq "$reps"); do
  for w in $workloads; do
    for t in $builds $peers; do run_terminal "$w" "$t" "$rep" cat "$work/$w.txt"; done
    timed "$w" drain "$rep" script -qfc "cat $work/$w.txt" /dev/null || true
  done
done
# "theme" is Orvex's startup with the repository's default theme found through
# ORVEXPATH, as the run script starts it, in an empty HOME.
if selected startup; then
  mkdir -p "$work/home"
  for rep in $(seq "$startup_reps"); do
    for t in $builds $peers; do run_terminal startup "$t" "$rep" true; done
    for b in $builds; do
      set_term_cmd "$b"
      timed theme "$b" "$rep" env HOME="$work/home" ORVEXPATH="$top/themes" "${term_cmd[@]}" true ||
        true
    done
  done
fi

# --- The scrollback rows: dense text (a scroll per 4 KB read) and colour
# churn (a scroll per line) with 1000 and with 32000 lines of scrollback in
# every Orvex build, and in rxvt-unicode with 32000; then the interpreter alone
# (orvex-replay, no display) over a long coloured stream with 1000 and 30000
# lines.  A scroll must cost the same whatever the scrollback's size.
if selected scrollback; then
  echo "== scrollback: dense text and colour churn at 1000 and 32000 lines" >&2
  for rep in $(seq "$reps"); do
    for w in dense colour; do
      for b in $builds; do
        for n in 1000 32000; do run_terminal "scrollback-$w" "$b@$n" "$rep" cat "$work/$w.txt"; done
      done
      if [[ " $peers " == *" urxvt "* ]]; then
        run_terminal "scrollback-$w" "urxvt@32000" "$rep" cat "$work/$w.txt"
      fi
    done
  done
fi
if selected replay; then
  echo "== scrollback: orvex-replay at 1000 and 30000 lines" >&2
  for rep in $(seq "$reps"); do
    for b in $builds; do
      [ -x "${replay_path[$b]}" ] || continue
      for n in 1000 30000; do
        timed replay "$b@$n" "$rep" "${replay_path[$b]}" --save-lines "$n" "$work/colourlong.tty" || true
      done
    done
  done
fi

# --- Backgrounds, against rxvt-unicode, whose image options match ours: dense
# text over a tiled 64 x 64 image, dense text over the desktop (a 1920 x 1080
# image set with hsetroot) shaded by half, and startup with that image scaled
# to the window.
bg_workloads=""
for w in tiled shaded imgstart; do selected "$w" && bg_workloads="$bg_workloads $w"; done
if [[ " $peers " != *" urxvt "* ]] || ! command -v hsetroot >/dev/null; then bg_workloads=""; fi
if [ -n "$bg_workloads" ]; then
  convert -size 64x64 gradient:'#203040-#60a0c0' "$work/tile.png"
  convert -size 1920x1080 gradient:navy-orange "$work/big.png"
  hsetroot -fill "$work/big.png" >/dev/null
fi
set_bg_cmd() {  # who workload
  local look=()
  case "$1:$2" in
    orvex*:tiled) look=(-P "$work/tile.png") ;;
    orvex*:shaded) look=(-O --shade 50) ;;
    orvex*:imgstart) look=(-P "$work/big.png@100x100") ;;
    urxvt:tiled) look=(-pixmap "$work/tile.png;style=tiled") ;;
    urxvt:shaded) look=(-tr -sh 50) ;;
    urxvt:imgstart) look=(-pixmap "$work/big.png;style=stretched") ;;
  esac
  set_term_cmd "$1"
  unset 'term_cmd[-1]'  # the -e goes after the look
  term_cmd+=("${look[@]}" -e)
}
run_background() {  # workload who rep command...
  local workload=$1 who=$2 rep=$3
  shift 3
  set_bg_cmd "$who" "$workload"
  timed "$workload" "$who" "$rep" "${term_cmd[@]}" "$@" || true
}
if [ -n "$bg_workloads" ]; then
  echo "== backgrounds" >&2
  for rep in $(seq "$reps"); do
    for w in tiled shaded; do
      [[ " $bg_workloads " == *" $w "* ]] || continue
      for t in $builds urxvt; do run_background "$w" "$t" "$rep" cat "$work/dense.txt"; done
    done
  done
  if [[ " $bg_workloads " == *" imgstart "* ]]; then
    for rep in $(seq "$startup_reps"); do
      for t in $builds urxvt; do run_background imgstart "$t" "$rep" true; done
    done
  fi
fi

# --- What users feel.  Frames: a child draws one new screen every 20 ms in
# place (bench/frames.py: plain text, colour, a vim-like scattered update), so
# that every terminal draws every frame, and reads the CPU time the X server
# and the terminal spent on them from /proc.  Latency: an XTest key into cat,
# timed to the first drawing in the terminal's windows (bench/keylat.cpp).
# Memory: the peak resident set after seq 1 1000000 with 1000 and 10000
# lines of scrollback.
: >"$results/frames.tsv"
: >"$results/latency.tsv"
if selected frames; then
  echo "== frames: $frames frames of each kind, $reps repetitions" >&2
  for rep in $(seq "$reps"); do
    for kind in plain colour scattered; do
      for t in $builds $peers; do
        rm -f "$results/frame.tmp"
        run_terminal "frames-$kind" "$t" "$rep" python3 bench/frames.py "$kind" "$frames" "$xvfb_pid" \
          "$results/frame.tmp"
        if [ -s "$results/frame.tmp" ]; then
          read -r _ n _ server _ term _ <"$results/frame.tmp"
          printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$kind" "$t" "$rep" "$n" "$server" "$term" \
            >>"$results/frames.tsv"
        fi
      done
    done
    # The floors, whatever the kind: one character a frame, without and with
    # a round trip.
    for floor in wakeup wakeup+rt; do
      args=()
      [ "$floor" = wakeup+rt ] && args=(--round-trip)
      if line=$("$build/framefloor" "$xvfb_pid" "$frames" "${args[@]}"); then
        read -r _ n _ server _ term <<<"$line"
        printf '%s\t%s\t%s\t%s\t%s\t%s\n' floor "$floor" "$rep" "$n" "$server" "$term" \
          >>"$results/frames.tsv"
      fi
    done
  done
fi
if selected latency; then
  echo "== latency: $keys keys into cat, $reps repetitions" >&2
  for rep in $(seq "$reps"); do
    for t in $builds $peers; do
      set_term_cmd "$t"
      rm -f "$results/wid.tmp"
      "${term_cmd[@]}" sh -c 'echo "$WINDOWID" >"$1.part" && mv "$1.part" "$1"; exec cat' sh \
        "$results/wid.tmp" </dev/null >/dev/null 2>&1 &
      term_pid=$!
      for _ in $(seq 100); do [ -s "$results/wid.tmp" ] && break; sleep 0.1; done
      if [ -s "$results/wid.tmp" ]; then
        "$build/keylat" --window "$(cat "$results/wid.tmp")" --keys "$keys" |
          while read -r us; do printf '%s\t%s\t%s\n' "$t" "$rep" "$us"; done >>"$results/latency.tsv"
      else
        echo "bench/run.sh: $t did not start for the latency row" >&2
      fi
      kill "$term_pid" 2>/dev/null || true
      wait "$term_pid" 2>/dev/null || true
    done
  done
fi
if selected memory; then
  echo "== memory: seq 1 1000000 at 1000 and 10000 lines" >&2
  for rep in $(seq "$reps"); do
    for t in $builds $peers; do
      for n in 1000 10000; do run_terminal "seq-$n" "$t@$n" "$rep" seq 1 1000000; done
    done
  done
fi

# --- The drawing floor: as many refreshes as Orvex made (median), each one
# redrawing the rows the workload changes (the 16 rows of the scroll region
# hold lines of 11 characters, the other workloads change the full screen);
# floor_runs adds the runs in colours that colour churn needs.
[ -n "$workloads" ] && echo "== drawing floor" >&2
: >"$results/floor.tsv"
for w in $workloads; do
  read -r n runs <<<"$(python3 bench/summarize.py --floor-args "$results" "$w" "$work/$w.txt")"
  shape=()
  [ "$w" = region ] && shape=(--rows 16 --cells 11)
  for rep in $(seq "$reps"); do
    s=$("$build/drawfloor" --refreshes "$n" "${shape[@]}")
    printf '%s\tfloor\t%s\t%s\t%s\n' "$w" "$rep" "$s" "$n" >>"$results/floor.tsv"
    if [ "$runs" -gt 1 ]; then
      s=$("$build/drawfloor" --refreshes "$n" --runs "$runs" --colours)
      printf '%s\tfloor_runs\t%s\t%s\t%s\n' "$w" "$rep" "$s" "$n" >>"$results/floor.tsv"
    fi
  done
done

# --- The pause: a line, then 20 ms of quiet, 100 times; Orvex traces the time
# of each refresh, the child the time just before it writes each line.
selected pause && echo "== pause latency" >&2
for b in $builds; do
  selected pause || break
  tag=${b//:/-}
  probe=$results/pause-writes-$tag.txt
  : >"$probe"
  probe_script='for i in $(seq 100); do t=$EPOCHREALTIME; printf "probe %d\n" $i; echo $t >>'"$probe"'; sleep 0.02; done'
  ORVEX_BENCH_STATS=1 ORVEX_BENCH_TRACE=$results/pause-refreshes-$tag.txt \
    timeout 60 "${orvex_path[$b]}" -g 80x24 -F 7x14 -L 1000 -e bash -c "$probe_script" \
    </dev/null >/dev/null 2>&1 || true
done

# --- Correctness: the last screen of each workload against orvex-replay.
: >"$results/checks.tsv"
if [ "$check" -eq 1 ] && [ -n "$workloads" ]; then
  echo "== correctness" >&2
  for b in $builds; do
    for w in $workloads; do
      printf '%s\t' "$b" >>"$results/checks.tsv"
      bash bench/check.sh "${orvex_path[$b]}" "$replay" "$work/$w" "$results/check-${b//:/-}-$w" \
        >>"$results/checks.tsv"
    done
  done
fi

# --- Pixels: the last screen of each workload, drawn as this build draws and
# with the drawing it replaced (ORVEX_RENDER_LEGACY=1), under the plain, image
# and transparent themes, must be the same picture.
: >"$results/pixels.tsv"
if selected pixels; then
  echo "== pixels: each build's drawing against the one it replaced" >&2
  for f in plain colour scattered; do
    python3 bench/frames.py --write "$f" 40 "$work/frames-$f.txt"
  done
  # The transparent theme shows the desktop: the background rows' image.
  [ -s "$work/big.png" ] || convert -size 1920x1080 gradient:navy-orange "$work/big.png"
  hsetroot -fill "$work/big.png" >/dev/null
  for b in $builds; do
    for theme in Orvex image transparent; do
      for w in dense colour region cursor frames-plain frames-colour frames-scattered; do
        printf '%s\t%s\t' "$b" "$theme" >>"$results/pixels.tsv"
        bash bench/pixels.sh "${orvex_path[$b]}" "$theme" "$work/$w.txt" \
          "$results/pixels-${b//:/-}-$theme-$w" >>"$results/pixels.tsv"
      done
    done
  done
fi

python3 bench/summarize.py "$results" | tee "$results/summary.txt"
echo "results: $results" >&2
