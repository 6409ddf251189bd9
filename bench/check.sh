#!/usr/bin/env bash
# Checks that the last screen Orvex shows after a workload is the interpreter's:
# its text (read back through the selection) and cursor (through a cursor
# position report) against orvex-replay fed the same bytes, and the window's
# pixels against a full repaint of the same window from the screen model.
# Usage: bench/check.sh ORVEX REPLAY WORKBASE OUTPREFIX   (needs DISPLAY)
# WORKBASE.txt is what the child writes, WORKBASE.tty what the pty delivers.
# Prints one line: NAME text=ok|DIFF cursor=ok|DIFF pixels=ok|DIFF|VACUOUS
set -uo pipefail
orvex=$1 replay=$2 base=$3 out=$4
name=$(basename "$base")
rm -f "$out".*
"$replay" "$base.tty" >"$out.expected" 2>/dev/null

# The child writes the workload, asks for the cursor position with echo off,
# tells its window and its own pid, and waits to be ended.
child='cat "$1"; stty -echo -icanon min 1; printf "\033[6n"; dd bs=32 count=1 of="$2.cursor" 2>/dev/null
echo "$WINDOWID" >"$2.window"; echo $$ >"$2.pid.tmp"; mv "$2.pid.tmp" "$2.pid"; exec sleep 600'
"$orvex" -g 80x24 -F 7x14 -L 1000 -e sh -c "$child" sh "$base.txt" "$out" 2>/dev/null &
orvex_pid=$!
finish() {
  [ -s "$out.pid" ] && kill "$(cat "$out.pid")" 2>/dev/null
  for _ in $(seq 100); do kill -0 "$orvex_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$orvex_pid" 2>/dev/null
  wait "$orvex_pid" 2>/dev/null
}
trap finish EXIT

for _ in $(seq 1200); do [ -s "$out.pid" ] && break; sleep 0.1; done
if [ ! -s "$out.pid" ]; then
  printf '%s\ttext=TIMEOUT\tcursor=TIMEOUT\tpixels=TIMEOUT\n' "$name"
  exit 0
fi
sleep 0.3  # the refresh comes 2.5 ms after the output stops
win=$(cat "$out.window")

# Pixels: what the incremental refreshes drew, then the window emptied by the
# server while Orvex is stopped, then Orvex's full repaint after the exposure.
import -window "$win" "$out.drawn.png"
kill -STOP "$orvex_pid"
xdotool windowunmap --sync "$win" windowmap --sync "$win"
import -window "$win" "$out.cleared.png"
kill -CONT "$orvex_pid"
sleep 0.5
import -window "$win" "$out.repainted.png"
pix_diff=$(compare -metric AE "$out.drawn.png" "$out.repainted.png" null: 2>&1)
pix_cleared=$(compare -metric AE "$out.drawn.png" "$out.cleared.png" null: 2>&1)
if [ "$pix_diff" != 0 ]; then
  pixels="DIFF($pix_diff)"
elif [ "$pix_cleared" = 0 ]; then
  pixels=VACUOUS  # the server kept the contents: no repaint was compared
else
  pixels=ok
fi

# Text: drag a selection over the whole text window (its largest child window).
text_win=$(xwininfo -children -id "$win" | awk '/^ +0x/ {split($(NF - 1), a, "+"); split(a[1], s, "x");
  if (s[1] * s[2] > best) { best = s[1] * s[2]; id = $1; w = s[1]; h = s[2] } }
  END { print id, w, h }')
read -r tw tw_w tw_h <<<"$text_win"
xdotool mousemove --window "$tw" 2 2 mousedown 1
for step in 1 2 3 4; do
  xdotool mousemove --window "$tw" $((tw_w * step / 4 - 1)) $((tw_h * step / 4 - 1))
  sleep 0.05
done
xdotool mouseup 1
sleep 0.2
timeout 5 xclip -o -selection primary >"$out.selection" 2>/dev/null

python3 - "$out" "$name" <<'EOF'
import re, sys
out, name = sys.argv[1], sys.argv[2]
rows = 24
with open(out + ".expected", "rb") as f:
    lines = f.read().split(b"\n")
expected, cursor_line = lines[:rows], lines[rows]
with open(out + ".selection", "rb") as f:
    got = f.read().split(b"\n")[:rows]
got += [b""] * (rows - len(got))
norm = lambda rows_: [r.rstrip(b" ") for r in rows_]
text_ok = norm(got) == norm(expected)
if not text_ok:
    with open(out + ".text-diff", "wb") as f:
        for i, (a, b) in enumerate(zip(norm(expected), norm(got))):
            if a != b:
                f.write(b"row %d\n  replay: %s\n  orvex:  %s\n" % (i, a, b))
want = [int(v) + 1 for v in cursor_line.split()[1:3]]
with open(out + ".cursor", "rb") as f:
    m = re.search(rb"\x1b\[(\d+);(\d+)R", f.read())
got_cursor = [int(m.group(1)), int(m.group(2))] if m else None
cursor = "ok" if got_cursor == want else "DIFF(%s vs %s)" % (got_cursor, want)
print("%s\ttext=%s\tcursor=%s" % (name, "ok" if text_ok else "DIFF", cursor), end="")
EOF
echo -e "\tpixels=$pixels"
