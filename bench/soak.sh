#!/usr/bin/env bash
# Soaks the real terminal under its own Xvfb: its child streams GB gigabytes of
# random and adversarial bytes (bench/soakgen.py) while this script resizes the
# window, pastes, selects, changes the desktop and samples the terminal's
# resident memory, in phases that restart the terminal with each of the
# repository's themes; after each it checks a known final screen, the
# terminal's answers and /tmp.  A last phase, the trust phase, streams the same
# bytes with nobody typing, pasting or pointing: the child checks that only
# replies of fixed form reach its input, and strace watches the terminal for
# files opened for writing and processes started.  At the end it passes or
# fails.
# Usage: bench/soak.sh [GB] [--seed N] [--save-lines N] [--orvex PATH]
#   [--max-growth MB] [--max-peak MB] [--sanitize] [--trust-only]   (GB may be
#   fractional, or NNNM for MB; --sanitize soaks an ASan and UBSan build,
#   memory not judged; --trust-only runs the trust phase alone)
# Tables, screenshots and the terminal's messages go to
# build-soak/soak-results/DATE-PID/.  Not part of CI.
set -uo pipefail
cd "$(dirname "$0")/.."
top=$PWD

size_arg=1
seed=1
save_lines=1000
orvex_bin=""
max_growth_mb=16   # final resident memory at most this much above the early one
max_peak_mb=256    # and never above this at any sample
sanitize=0
trust_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --seed) seed=$2; shift 2 ;;
    --save-lines) save_lines=$2; shift 2 ;;
    --orvex) orvex_bin=$2; shift 2 ;;
    --max-growth) max_growth_mb=$2; shift 2 ;;
    --max-peak) max_peak_mb=$2; shift 2 ;;
    --sanitize) sanitize=1; shift ;;
    --trust-only) trust_only=1; shift ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    -*) echo "bench/soak.sh: unknown argument $1" >&2; exit 2 ;;
    *) size_arg=$1; shift ;;
  esac
done
# Under the sanitizers the memory figures are shown, not judged: their shadow
# and quarantine say nothing of the terminal's own.
[ "$sanitize" -eq 1 ] && max_peak_mb=1000000 max_growth_mb=1000000
total_bytes=$(python3 -c '
import sys
a = sys.argv[1]
print(int(float(a[:-1]) * 2**20) if a[-1:] in "Mm" else int(float(a) * 2**30))' "$size_arg") || {
  echo "bench/soak.sh: bad size $size_arg" >&2; exit 2; }

# --- Packages: the build, the X tools, and gdb for a backtrace if it crashes.
pkgs=(g++ cmake ninja-build pkg-config libx11-dev libxext-dev libimlib2-dev libxpm-dev
      python3 xvfb xfonts-base x11-utils xdotool xclip imagemagick procps gdb hsetroot strace)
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

# --- Build: a Release orvex of this tree (or one with the sanitizers), in a
# directory of its own.
build=$top/build-soak
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
if [ -z "$orvex_bin" ] && [ "$sanitize" -eq 1 ]; then
  cmake -S . -B "$build-sanitize" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_SANITIZE=ON \
    >/dev/null || exit 1
  cmake --build "$build-sanitize" --target orvex -j "$jobs" >/dev/null || exit 1
  orvex_bin=$build-sanitize/orvex
elif [ -z "$orvex_bin" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
  cmake --build "$build" --target orvex -j "$jobs" >/dev/null || exit 1
  orvex_bin=$build/orvex
fi
orvex_bin=$(realpath "$orvex_bin")

results=$build/soak-results/$(date +%Y%m%d-%H%M%S)-$$
mkdir -p "$results"
log=$results/soak.log
say() { echo "soak: $*" | tee -a "$log"; }

# Images for the background-image commands: good ones in several formats and
# sizes, one cut short, one that is no image.  And the paste text.
imgdir=$results/images
mkdir -p "$imgdir"
convert -size 32x32 gradient:red-blue "$imgdir/gradient.png" 2>/dev/null
convert -size 640x400 plasma:fractal "$imgdir/plasma.jpg" 2>/dev/null
convert -size 48x48 pattern:checkerboard "$imgdir/checks.gif" 2>/dev/null
convert -size 300x200 xc:navy -fill yellow -draw 'circle 150,100 150,20' "$imgdir/circle.xpm" 2>/dev/null
head -c 3000 "$imgdir/plasma.jpg" >"$imgdir/cut.jpg"
head -c 100 "$imgdir/gradient.png" >"$imgdir/cut.png"
echo "this is no image" >"$imgdir/text.png"
image_args=()
for f in "$imgdir"/*; do image_args+=(--image "$f"); done
# A menu file for the menu command that reads one: two sections.
menu_file=$results/soak.menu
cat >"$menu_file" <<'EOF'
[menu:soakA]
[title:read from a file]
/File/*
{Copy}{^C}	copy\r
{-}
{Quit}	exit\r
/Edit/*
{Paste}	\E[2~
[done]

[menu:soakB]
/View/*
{Top}	top\r
<u>\E[A
[done]
EOF
# The hostile files: image bombs, a 64 GB sparse menu file, a FIFO and a menu
# file that would type into the shell.
hostile_dir=$results/hostile
python3 bench/soakgen.py hostile --dir "$hostile_dir" || exit 1
paste_file=$results/paste.txt
python3 bench/soakgen.py paste --bytes 262144 --seed "$seed" >"$paste_file"
# Above about a megabyte xclip hands the text over in pieces (INCR).
big_paste_file=$results/paste-big.txt
python3 bench/soakgen.py paste --bytes 2097152 --seed "$seed" >"$big_paste_file"

# --- A private X server; Xvfb picks a free display itself.
Xvfb -displayfd 3 -screen 0 2048x1536x24 -nolisten tcp 3>"$results/display" >/dev/null 2>&1 &
xvfb_pid=$!
orvex_pid=""
xclip_pids=()
# Ends one process started here: a termination signal, then after three
# seconds the kill signal (a terminal stuck in its exit must not hang the soak).
end_process() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 30); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
cleanup() {
  [ -n "$orvex_pid" ] && end_process "$orvex_pid"
  for p in "${xclip_pids[@]}"; do end_process "$p"; done
  end_process "$xvfb_pid"
  # The sparse file is nothing on the disk, but copies of the results would be.
  rm -f "$hostile_dir/huge.menu"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
for _ in $(seq 100); do [ -s "$results/display" ] && break; sleep 0.1; done
[ -s "$results/display" ] || { echo "bench/soak.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$results/display")"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
export LC_ALL=C.UTF-8
# The repository's themes, found as the run script finds them.
export ORVEXPATH=$top/themes
themes=(Orvex dark image transparent include-demo)

fail() {
  say "$*"
  echo "soak FAILED: $*"
  exit 1
}
trace() { [ -n "${SOAK_TRACE:-}" ] && echo "trace $(now_s): $*" >>"$log"; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$orvex_pid/status" 2>/dev/null; }
mb() { awk -v k="$1" 'BEGIN {printf "%.1f MB", k / 1024}'; }
fed_bytes() { local f=0 r; { read -r f r <"$cdir/progress"; } 2>/dev/null; echo "${f:-0}"; }

# What the sanitizers reported, if anything.
sanitizer_report() {
  local f
  for f in "$results"/sanitizer*; do
    [ -e "$f" ] || continue
    say "sanitizer report: $f"
    head -30 "$f" | tee -a "$log"
  done
}

# The terminal ended before it was asked to: its status, and a backtrace from
# the core file when it crashed.
report_death() {
  local status=0
  wait "$orvex_pid"
  status=$?
  local why="terminal ended early with status $status"
  [ "$status" -gt 128 ] && why="terminal killed by signal $((status - 128))"
  local core
  core=$(ls -t "$results"/core* 2>/dev/null | head -1)
  if [ -n "$core" ] && command -v gdb >/dev/null; then
    gdb -batch -ex bt "$orvex_bin" "$core" >"$results/backtrace.txt" 2>&1
    say "backtrace: $results/backtrace.txt"
    grep '^#' "$results/backtrace.txt" | awk '!seen[$0]++' | head -20 | tee -a "$log"
  fi
  orvex_pid=""
  sanitizer_report
  fail "$why after $(fed_bytes) bytes (seed $seed); replay: python3 bench/soakgen.py stream --bytes $bytes --seed $pseed ${image_args[*]} --menu-file $menu_file --dump /tmp/Orvex-$last_pid --hostile $hostile_dir"
}

# --- One phase: the terminal with a theme, the generator as its child.
all_streamed=0 all_s=0 all_peak=0 all_final=""
run_phase() {
  local theme=$1 phase=$2 pseed=$3 trust=${4:-0}
cdir=$results/phase$phase
trust_args=()
[ "$trust" -eq 1 ] && trust_args=(--trust)
mkdir -p "$cdir"
# A desktop for the transparency commands: a colour, or a tiled image.
if [ $((phase % 2)) -eq 0 ]; then timeout 10 hsetroot -solid '#306090' >/dev/null 2>&1
else timeout 10 hsetroot -tile "$imgdir/plasma.jpg" >/dev/null 2>&1; fi
tmp_before=$(ls -A /tmp | sort)
# The terminal's own temporary files (a configuration line's command output)
# go to a directory of the phase's, where nothing may be left at the end.
mkdir -p "$cdir/tmp"
export TMPDIR=$cdir/tmp
cd "$results"
# glibc's mmap threshold fixed (it otherwise rises after the first large free),
# so that large short-lived buffers, the 12 MB image of a shaded desktop
# among them, go back to the system and the resident figure shows what is held.
MALLOC_MMAP_THRESHOLD_=262144 "$orvex_bin" -t "$theme" -g 80x24 -F 7x14 -L "$save_lines" -e python3 "$top/bench/soakgen.py" child \
  --dir "$cdir" --bytes "$bytes" --seed "$pseed" "${image_args[@]}" --menu-file "$menu_file" \
  --hostile "$hostile_dir" "${trust_args[@]}" 2>"$cdir/orvex.stderr" &
orvex_pid=$!
last_pid=$orvex_pid
cd "$top"
for _ in $(seq 300); do [ -s "$cdir/child.pid" ] && break; kill -0 "$orvex_pid" 2>/dev/null || break; sleep 0.1; done
[ -s "$cdir/child.pid" ] || { kill -0 "$orvex_pid" 2>/dev/null || report_death; fail "the child did not start"; }
win=$(cat "$cdir/window")
# The text window: the top-level window's largest mapped child.
tw=$(xwininfo -children -id "$win" | awk '/^ +0x/ {split($(NF - 1), a, "+"); split(a[1], s, "x");
  if (s[1] * s[2] > best) { best = s[1] * s[2]; id = $1 } } END { print id }')
[ -n "$tw" ] || fail "no text window under $win"

# The trust phase watches the terminal itself, not its child (which has
# started already): every open, process start and program run from here on.
strace_pid=""
if [ "$trust" -eq 1 ]; then
  strace -qq -f -p "$orvex_pid" -e trace=%process,open,openat,creat -o "$cdir/strace.txt" \
    2>"$cdir/strace.stderr" &
  strace_pid=$!
  for _ in $(seq 50); do [ -s "$cdir/strace.stderr" ] || grep -q TracerPid:.[1-9] "/proc/$orvex_pid/status" && break; sleep 0.1; done
fi
start_rss=$(rss_kb)
title=$(xprop -id "$win" WM_NAME 2>/dev/null | sed 's/^[^"]*"//; s/"$//')
say "phase $phase: theme $theme (title \"$title\"), seed $pseed, $bytes bytes$([ "$trust" -eq 1 ] && echo ", the trust phase")"
echo -e "seconds\tbytes_fed\trss_kb" >"$cdir/rss.tsv"

RANDOM=$pseed
rand() { echo $((((RANDOM << 15) | RANDOM) % ($2 - $1 + 1) + $1)); }  # rand LOW HIGH
X() { timeout 10 xdotool "$@" >/dev/null 2>&1; }
# Sets tw_w and tw_h to the text window's size now.
text_size() {
  eval "$(timeout 5 xdotool getwindowgeometry --shell "$tw" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=')"
  tw_w=${WIDTH:-1} tw_h=${HEIGHT:-1}
}
point() { text_size; px=$(rand 0 $((tw_w - 1))); py=$(rand 0 $((tw_h - 1))); }
# Half the clicks hold Shift, which selects and pastes even while the child
# has mouse reporting on (the other half are reported to the child).
mod() {
  if [ $((RANDOM % 2)) -eq 0 ]; then down=(keydown shift) up=(keyup shift)
  else down=() up=(); fi
}

# Keys for the key action: text, cursor and editing keys, the view (Shift+Prior,
# Shift+Next), the font keys, Shift+Insert (paste) and control bytes, which the
# raw child reads as data.
keys=(a Z 5 space Return BackSpace Tab shift+Tab Escape Up Down Left Right ctrl+Up
      shift+Left Home End Prior Next shift+Prior shift+Next Insert shift+Insert Delete
      F1 F5 F12 shift+F3 KP_Enter KP_5 KP_Add shift+KP_Add shift+KP_Subtract ctrl+greater
      ctrl+less alt+x ctrl+c ctrl+s ctrl+q ctrl+z ctrl+backslash Menu Find)
n_resize=0 n_paste=0 n_big=0 n_select=0 n_read=0 n_key=0 n_click=0 n_map=0 n_desktop=0
act() {
  local a
  a=$(rand 0 13)
  trace "action $a"
  case $a in
    0|1)  # resizes, one to ten in a row: mostly ordinary sizes, some tiny,
      # some larger than the screen, a few up to X's largest (65535 pixels)
      local w h r i
      for i in $(seq "$(rand 1 10)"); do
        r=$(rand 0 19)
        if [ "$r" -lt 14 ]; then w=$(rand 100 1400) h=$(rand 60 1000)
        elif [ "$r" -lt 16 ]; then w=$(rand 1 40) h=$(rand 1 40)
        elif [ "$r" -lt 19 ]; then w=$(rand 1400 2600) h=$(rand 1000 2000)
        else w=$(rand 2600 65535) h=$(rand 2000 65535); fi
        X windowsize "$win" "$w" "$h"
        n_resize=$((n_resize + 1))
        sleep 0.02
      done ;;
    2)  # paste: a client owns PRIMARY with a large text, a middle click pastes it
      local f=$paste_file
      [ $((RANDOM % 4)) -eq 0 ] && f=$big_paste_file n_big=$((n_big + 1))
      xclip -quiet -i -selection primary "$f" >/dev/null 2>&1 &
      xclip_pids+=($!)
      sleep 0.2
      text_size; px=$(rand $((tw_w / 10)) $((tw_w * 9 / 10))); py=$(rand $((tw_h / 10)) $((tw_h * 9 / 10)))
      mod
      X "${down[@]}" mousemove --window "$tw" "$px" "$py" click 2 "${up[@]}"
      trace "paste at $px,$py of ${tw_w}x$tw_h ${down[*]}; child read $(cat "$cdir/progress")"
      n_paste=$((n_paste + 1)) ;;
    3|4)  # drag a selection, some of it beyond the window
      point; mod
      X "${down[@]}" mousemove --window "$tw" "$px" "$py" mousedown 1
      for _ in 1 2 3 4; do
        sleep 0.06
        X mousemove --window "$tw" $(rand -20 $((tw_w + 20))) $(rand -20 $((tw_h + 20)))
      done
      X mouseup 1 "${up[@]}"
      n_select=$((n_select + 1)) ;;
    5)  # double click: a word
      point; mod
      X "${down[@]}" mousemove --window "$tw" "$px" "$py" click --repeat 2 --delay 40 1 "${up[@]}"
      n_select=$((n_select + 1)) ;;
    6)  # triple click: a line; then extend it with button 3
      point; mod
      X "${down[@]}" mousemove --window "$tw" "$px" "$py" click --repeat 3 --delay 40 1 "${up[@]}"
      point; mod
      X "${down[@]}" mousemove --window "$tw" "$px" "$py" click 3 "${up[@]}"
      n_select=$((n_select + 2)) ;;
    7)  # read the selection back, with the targets the terminal has and one it has
      # not (short time-outs: an xclip stuck in a piecewise transfer never answers)
      local t
      for t in STRING TARGETS UTF8_STRING; do
        timeout 2 xclip -o -selection primary -t "$t" >/dev/null 2>&1
      done
      n_read=$((n_read + 1)) ;;
    8|9)  # keys, typed into the window under the pointer (the text window)
      point
      X mousemove --window "$tw" "$px" "$py"
      local k=() i
      for i in $(seq "$(rand 1 8)"); do k+=("${keys[$((RANDOM % ${#keys[@]}))]}"); done
      X key --delay 5 "${k[@]}"
      n_key=$((n_key + ${#k[@]})) ;;
    10)  # buttons anywhere on the top-level window: the scrollbar, the menubar
      # when it is shown, the text; wheel buttons too
      local ww wh b
      eval "$(timeout 5 xdotool getwindowgeometry --shell "$win" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=')"
      ww=${WIDTH:-1} wh=${HEIGHT:-1}
      b=$(rand 1 5)
      X mousemove --window "$win" $(rand 0 $((ww - 1))) $(rand 0 $((wh - 1))) mousedown "$b"
      sleep 0.06
      X mousemove --window "$win" $(rand 0 $((ww - 1))) $(rand 0 $((wh - 1))) mouseup "$b"
      n_click=$((n_click + 1)) ;;
    11)  # unmap and map (exposures), and the input focus taken away and back
      X windowunmap --sync "$win"
      X windowmap --sync "$win"
      X windowfocus "$win"
      n_map=$((n_map + 1)) ;;
    12)  # the desktop changes: another colour, a tiled image, or its pixmap
      # property removed (the terminal then shows its background colour)
      case $(rand 0 2) in
        0) timeout 10 hsetroot -solid "$(printf '#%06x' "$(rand 0 16777215)")" >/dev/null 2>&1 ;;
        1) timeout 10 hsetroot -tile "$imgdir/checks.gif" >/dev/null 2>&1 ;;
        2) timeout 5 xprop -root -remove _XROOTPMAP_ID >/dev/null 2>&1 ;;
      esac
      n_desktop=$((n_desktop + 1)) ;;
    *) sleep 0.2 ;;
  esac
}

# The trust phase's only action: ordinary window sizes, the pointer parked
# beyond the largest of them, so that no user event reaches the child.
act_trust() {
  X mousemove 2047 1535
  X windowsize "$win" "$(rand 100 1400)" "$(rand 60 1000)"
  n_resize=$((n_resize + 1))
  sleep 0.2
}

# --- The soak.
t0=$EPOCHREALTIME
now_s() { awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN {printf "%.1f", b - a}'; }
early_rss="" peak_rss=${start_rss:-0} next_sample=0 last_fed=-1 last_move=$SECONDS
sample() {
  local r f
  r=$(rss_kb)
  [ -n "$r" ] || return
  f=$(fed_bytes)
  echo -e "$(now_s)\t$f\t$r" >>"$cdir/rss.tsv"
  [ "$r" -gt "$peak_rss" ] && peak_rss=$r
  # The early figure: once a tenth of the stream is in and every kind of
  # action has had its chance.
  [ -z "$early_rss" ] && [ "$f" -ge $((bytes / 10)) ] && early_rss=$r
  if [ "$f" != "$last_fed" ]; then last_fed=$f last_move=$SECONDS; fi
}
touch "$cdir/go"
# A large window while the stream's first part shows its images (see the
# warm-up in bench/soakgen.py), before the early memory figure is taken.
sleep 0.5
X windowsize "$win" 2600 2000
sleep 0.5
X windowsize "$win" 800 600
while [ ! -e "$cdir/streamed" ]; do
  kill -0 "$orvex_pid" 2>/dev/null || report_death
  if [ "$SECONDS" -ge "$next_sample" ]; then
    sample
    next_sample=$((SECONDS + 2))
    [ $((SECONDS - last_move)) -ge 60 ] && {
      timeout 30 gdb -batch -p "$orvex_pid" -ex bt >"$results/backtrace.txt" 2>&1
      grep '^#' "$results/backtrace.txt" | awk '!seen[$0]++' | head -20 | tee -a "$log"
      fail "the terminal read nothing for 60 s after $(fed_bytes) bytes (seed $seed; backtrace in $results/backtrace.txt)"
    }
    [ "$peak_rss" -gt $((max_peak_mb * 1024)) ] && fail "resident memory $(mb "$peak_rss") above $max_peak_mb MB"
  fi
  if [ "$trust" -eq 1 ]; then act_trust; else act; fi
  sleep 0.1
done
feed_s=$(now_s)
read -r streamed <"$cdir/streamed"
sample
[ -n "$early_rss" ] || early_rss=$peak_rss

# --- The final screen: no more actions; the window at 80 x 24 cells.
X mouseup 1 keyup shift
for p in "${xclip_pids[@]}"; do end_process "$p"; done
xclip_pids=()
# Two sizes, so that the window's size changes whatever it was (a change of
# size also brings the view back to the bottom of the scrollback).
X windowsize --usehints "$win" 81 25
sleep 0.5
X windowsize --usehints "$win" 80 24
sleep 1
touch "$cdir/final"
for _ in $(seq 200); do [ -s "$cdir/reply" ] && break; kill -0 "$orvex_pid" 2>/dev/null || report_death; sleep 0.1; done
sleep 0.5
kill -0 "$orvex_pid" 2>/dev/null || report_death
reply=$(cat "$cdir/reply" 2>/dev/null || echo missing)
injected=$(cat "$cdir/injected" 2>/dev/null || echo missing)
unasked="" watched=""
if [ "$trust" -eq 1 ]; then
  unasked=$(cat "$cdir/unasked" 2>/dev/null || echo missing)
  end_process "$strace_pid"
  # Opens for writing other than the dump at its own name, and any process
  # the terminal started (threads are no processes; the child started before).
  watched=$(awk -v pid="$orvex_pid" -v dump="/tmp/Orvex-$orvex_pid" '
    /(open|openat|creat)\(/ && (/O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_APPEND/ || /creat\(/) {
      name = $0; sub(/^[^"]*"/, "", name); sub(/".*/, "", name)
      if (name != dump && $0 !~ /= -1 /) { print "opened for writing: " name; exit } }
    /(execve|execveat)\(/ { print "ran a program: " $0; exit }
    /(fork|vfork)\(\)|clone3?\(/ && !/CLONE_THREAD/ && !/= -1 / { print "started a process: " $0; exit }
  ' "$cdir/strace.txt" 2>/dev/null)
  [ -s "$cdir/strace.txt" ] || watched="strace saw nothing (is ptrace allowed here?)"
fi
read -r rows cols <"$cdir/size" 2>/dev/null
import -window "$win" "$cdir/final.png" 2>/dev/null

# Drag a selection over the whole text window and compare its text.
text_size
X mousemove --window "$tw" 2 2 mousedown 1
for step in 1 2 3 4; do
  sleep 0.06
  X mousemove --window "$tw" $((tw_w * step / 4 - 1)) $((tw_h * step / 4 - 1))
done
X mouseup 1
sleep 0.3
timeout 5 xclip -o -selection primary -t STRING >"$cdir/final-selection.txt" 2>/dev/null
python3 bench/soakgen.py expected >"$cdir/final-expected.txt"
screen_ok=$(python3 - "$cdir/final-selection.txt" "$cdir/final-expected.txt" <<'EOF'
import sys
def norm(path):
    lines = [l.rstrip(b" ") for l in open(path, "rb").read().split(b"\n")]
    while lines and not lines[-1]:
        lines.pop()
    return lines
print("ok" if norm(sys.argv[1]) == norm(sys.argv[2]) else "DIFF")
EOF
)
sample
final_rss=$(rss_kb)
cpu_s=$(awk -v hz="$(getconf CLK_TCK)" '{printf "%.1f", ($14 + $15) / hz}' "/proc/$orvex_pid/stat")

# The child ends; the terminal must end after it, with status 0.
touch "$cdir/quit"
status=timeout
for _ in $(seq 100); do kill -0 "$orvex_pid" 2>/dev/null || break; sleep 0.1; done
if ! kill -0 "$orvex_pid" 2>/dev/null; then
  wait "$orvex_pid"
  status=$?
  orvex_pid=""
fi
total_s=$(now_s)
read -r fed child_read <"$cdir/progress"
# Nothing of the terminal's may stay behind but its menu dump in /tmp, which
# goes once it is seen.  Other programs on this machine use /tmp too: new
# names there that could be the terminal's are shown, not judged.
unset TMPDIR
dump=/tmp/Orvex-$last_pid
dump_seen=no
[ -f "$dump" ] && dump_seen=yes && rm -f "$dump"
left=$(ls -A "$cdir/tmp" | tr '\n' ' ')
sleep 1
others=$(comm -13 <(echo "$tmp_before") <(ls -A /tmp | sort) | grep '^Orvex' | tr '\n' ' ')

say "bytes fed: $streamed of the stream ($fed in all) in $feed_s s" \
  "($(awk -v b="$streamed" -v s="$feed_s" 'BEGIN {printf "%.1f", b / 1048576 / (s > 0 ? s : 1)}') MB/s); the child read $child_read bytes"
say "duration: $total_s s in all; the terminal used $cpu_s s of CPU"
say "resident memory: start $(mb "${start_rss:-0}"), early $(mb "$early_rss"), peak $(mb "$peak_rss"), final $(mb "${final_rss:-0}")"
say "actions: $n_resize resizes, $n_paste pastes ($n_big of $(stat -c %s "$big_paste_file") bytes, the others" \
  "of $(stat -c %s "$paste_file")), $n_select selections," \
  "$n_read selection reads, $n_key keys, $n_click button drags on the window, $n_map unmaps," \
  "$n_desktop desktop changes"
say "files: menu dump $dump_seen (removed); left in the terminal's TMPDIR: ${left:-none};" \
  "new Orvex names in /tmp (other programs too): ${others:-none}"
say "final screen: text $screen_ok, cursor report $reply, size ${rows:-?}x${cols:-?} (want 24x80), exit status $status"
stderr_lines=$(wc -l <"$cdir/orvex.stderr")
say "typed by the terminal on its own: $injected"
if [ "$trust" -eq 1 ]; then
  say "trust: bytes on the child's input that are no reply of fixed form: ${unasked% *} (replies: ${unasked##* });" \
    "the terminal's opens and starts: ${watched:-only its reads and the menu dump} ($(wc -l <"$cdir/strace.txt") calls watched)"
fi
say "messages on standard error: $stderr_lines lines ($(sort "$cdir/orvex.stderr" | uniq -c | sort -rn | head -3 | awk '{$1 = $1; printf "%s; ", $0}'))"

if [ "$sanitize" -eq 1 ]; then
  sanitizer_report
  ls "$results"/sanitizer* >/dev/null 2>&1 && fail "the sanitizers reported a fault"
fi
[ "$screen_ok" = ok ] || fail "final screen differs (see $cdir/final-selection.txt against final-expected.txt)"
[ "$reply" = ok ] || fail "cursor position report: $reply"
if [ "$trust" -eq 1 ]; then
  [ "${unasked% *}" = none ] || fail "the child received bytes it did not ask for (hex, with what came before): ${unasked% *}"
  [ -z "$watched" ] || fail "trust phase: $watched"
fi
[ "$injected" = no ] || fail "the child received text the output asked the terminal to type ($injected)"
# Floods of failing commands are reported once and counted: a few lines a
# second at most, whatever the stream held.
max_lines=$(awk -v s="$total_s" 'BEGIN {printf "%d", 50 + 10 * s}')
[ "$stderr_lines" -le "$max_lines" ] || fail "$stderr_lines lines on standard error (at most $max_lines)"
[ "${rows:-0} ${cols:-0}" = "24 80" ] || fail "window size ${rows:-?}x${cols:-?} after the final resize, not 24x80"
[ "$status" = 0 ] || fail "terminal exit status $status after its child ended"
[ -z "$left" ] || fail "files left in the terminal's TMPDIR: $left"
grep -q 'unable to find/open config file' "$cdir/orvex.stderr" && fail "theme $theme not found"
all_streamed=$((all_streamed + streamed))
all_s=$(awk -v a="$all_s" -v b="$total_s" 'BEGIN {printf "%.1f", a + b}')
[ "$peak_rss" -gt "$all_peak" ] && all_peak=$peak_rss
all_final="$all_final $(mb "${final_rss:-0}"),"
[ "$peak_rss" -le $((max_peak_mb * 1024)) ] || fail "peak resident memory $(mb "$peak_rss") above $max_peak_mb MB"
[ "${final_rss:-0}" -le $((early_rss + max_growth_mb * 1024)) ] ||
  fail "final resident memory $(mb "$final_rss") more than $max_growth_mb MB above the early $(mb "$early_rss")"
}

# Core files land in the results directory.
ulimit -c unlimited 2>/dev/null
if [ "$sanitize" -eq 1 ]; then
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:log_path=$results/sanitizer
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=$results/sanitizer
fi
[ "$trust_only" -eq 1 ] && themes=()
phases=$((${#themes[@]} + 1))
say "orvex $orvex_bin, seed $seed, $total_bytes bytes in $phases phases, save lines $save_lines, display $DISPLAY"
say "results: $results"
bytes=$((total_bytes / phases))
for n in "${!themes[@]}"; do
  run_phase "${themes[$n]}" "$n" $((seed * 100 + n))
done
# The trust phase: the default theme, the rest of the bytes, no user events.
n=${#themes[@]}
bytes=$((total_bytes - bytes * n))
run_phase Orvex "$n" $((seed * 100 + n)) 1
say "in all: $all_streamed bytes fed in $all_s s; peak resident memory $(mb "$all_peak"); final per phase:${all_final%,}"
echo "soak passed"
