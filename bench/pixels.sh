#!/usr/bin/env bash
# Compares the last screen of a workload as an Orvex build draws it with the
# same screen drawn the way it replaced (ORVEX_RENDER_LEGACY=1, the developer
# switch): the two screenshots must be equal.  Given a second build, compares
# the two builds' drawings instead, both in the mode ORVEX_RENDER_LEGACY of the
# environment names (the lean drawing when unset).  Usage:
#   bench/pixels.sh ORVEX THEME WORKFILE OUTPREFIX [OTHER_ORVEX]   (needs
#   DISPLAY; THEME is found along ORVEXPATH, which defaults to the
#   repository's themes/)
# Prints one line: NAME pixels=same|DIFF(N)|TIMEOUT
set -uo pipefail
orvex=$1 theme=$2 file=$3 out=$4 other=${5:-}
name=$(basename "$file" .txt)
export ORVEXPATH=${ORVEXPATH:-$(cd "$(dirname "$0")/.." && pwd)/themes}
rm -f "$out".*

# The child shows the file, tells its window and waits to be ended.  Its
# terminal does not echo, so that replies to the file's queries, which arrive
# when they will, do not show.
shot() {  # legacy(0|1) png [binary]
  local tag=${2%.png} binary=${3:-$orvex}
  local child='stty -echo; cat "$1"; echo "$WINDOWID" >"$2.part"; mv "$2.part" "$2"; exec sleep 600'
  ORVEX_RENDER_LEGACY=$1 "$binary" -g 80x24 -F 7x14 -L 1000 -t "$theme" -e sh -c "$child" sh \
    "$file" "$tag.window" </dev/null >/dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 600); do [ -s "$tag.window" ] && break; sleep 0.1; done
  local ok=1
  if [ -s "$tag.window" ]; then
    sleep 0.5  # the last refresh, and the desktop behind a transparent window
    import -window "$(cat "$tag.window")" "$2" 2>/dev/null || ok=0
  else
    ok=0
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return $((1 - ok))
}

if [ -n "$other" ]; then
  mode=${ORVEX_RENDER_LEGACY:-0}
  first=$out.other.png second=$out.this.png
  shot "$mode" "$first" "$other" && shot "$mode" "$second"
else
  first=$out.legacy.png second=$out.lean.png
  shot 1 "$first" && shot 0 "$second"
fi
if [ $? -ne 0 ]; then
  printf '%s\tpixels=TIMEOUT\n' "$name"
  exit 0
fi
diff=$(compare -metric AE "$first" "$second" null: 2>&1)
if [ "$diff" = 0 ]; then
  printf '%s\tpixels=same\n' "$name"
else
  printf '%s\tpixels=DIFF(%s)\n' "$name" "$diff"
fi
