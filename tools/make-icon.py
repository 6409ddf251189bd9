#!/usr/bin/env python3
"""Draws the built-in 48x48 icon (a small terminal with a prompt) and writes it
as XPM data with exactly 771 colours, the first transparent, into
src/xwin/icon.h.  Run from the repository root after changing the artwork.
With --png FILE it instead turns the XPM data of src/xwin/icon.h into an RGBA
PNG (the installed desktop icon), so that the two cannot differ."""
import math
import re
import struct
import sys
import zlib

W = H = 48
NCOLORS = 771


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def pixel(x, y):
    """An RGB triple, or None for transparent."""
    px, py = x + 0.5, y + 0.5
    if not inside_round_rect(px, py, 2, 3, 46, 41, 5):
        # Stand below the case.
        if 18 <= px <= 30 and 41 <= py <= 44:
            g = 90 + int(px * 2)
            return (g, g, g + 10)
        if 12 <= px <= 36 and 44 <= py <= 46:
            g = 120 + int(px * 2)
            return (g, g, g + 8)
        return None
    if not inside_round_rect(px, py, 6, 7, 42, 36, 2):
        # The case: a lit bevel from top-left to bottom-right.
        t = (px + py) / 96.0
        base = 210 - int(120 * t)
        return (base, base + 4, min(255, base + 18))
    # The screen: a deep blue-green glow, brightest near the prompt.
    gx, gy = (px - 6) / 36.0, (py - 7) / 29.0
    r = int(10 + 25 * gy)
    g = int(30 + 60 * (1 - gy) * (0.6 + 0.4 * gx))
    b = int(45 + 70 * (1 - gx) * (0.5 + 0.5 * gy))
    glyph = prompt(px, py)
    if glyph:
        return (min(255, 90 + r), min(255, 200 + int(50 * gy)), min(255, 80 + b // 2))
    return (r, g, b)


def prompt(px, py):
    # ">" and "_" in the top-left of the screen.
    if 10 <= px <= 18 and 12 <= py <= 22:
        d = abs(py - 17)
        return abs((px - 10) - (5 - d) * 1.4) < 1.3 if px <= 18 else False
    if 20 <= px <= 28 and 20.5 <= py <= 22.5:
        return True
    return False


def main():
    pixels = [[pixel(x, y) for x in range(W)] for y in range(H)]
    distinct = sorted({p for row in pixels for p in row if p is not None})
    want = NCOLORS - 1
    # Reduce the palette by merging the closest neighbours, or widen it by
    # nudging repeated colours, until it holds exactly `want` colours.
    while len(distinct) > want:
        best = min(range(len(distinct) - 1),
                   key=lambda i: sum((a - b) ** 2 for a, b in zip(distinct[i], distinct[i + 1])))
        keep, drop = distinct[best], distinct[best + 1]
        pixels = [[keep if p == drop else p for p in row] for row in pixels]
        del distinct[best + 1]
    extra = 0
    while len(distinct) < want:
        # Give a repeated pixel a colour one step away from its own.
        seen = set()
        changed = False
        for y in range(H):
            for x in range(W):
                p = pixels[y][x]
                if p is None:
                    continue
                if p in seen:
                    extra += 1
                    q = (p[0], p[1], min(255, p[2] + 1 + extra % 3)) if p[2] < 250 else (p[0], max(0, p[1] - 1 - extra % 3), p[2])
                    if q not in distinct:
                        pixels[y][x] = q
                        distinct.append(q)
                        changed = True
                        if len(distinct) == want:
                            break
                seen.add(pixels[y][x])
            if len(distinct) == want:
                break
        if not changed:
            raise SystemExit("cannot reach the colour count")
    distinct = sorted(set(distinct))
    assert len(distinct) == want, len(distinct)

    chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#$%&*+-./:;<=>?@[]^_`{|}~"
    codes = [chars[i // len(chars)] + chars[i % len(chars)] for i in range(NCOLORS)]
    index = {c: i + 1 for i, c in enumerate(distinct)}
    lines = [f"{W} {H} {NCOLORS} 2", f"{codes[0]} c None"]
    for c in distinct:
        lines.append(f"{codes[index[c]]} c #{c[0]:02X}{c[1]:02X}{c[2]:02X}")
    for row in pixels:
        lines.append("".join(codes[0] if p is None else codes[index[p]] for p in row))

    with open("src/xwin/icon.h", "w") as out:
        out.write("// The built-in 48 x 48 icon: a small terminal with a prompt on a transparent\n")
        out.write("// background, as XPM data (made by tools/make-icon.py).\n#pragma once\n\n")
        out.write("inline const char* const orvex_icon_xpm[] = {\n")
        for line in lines:
            out.write(f'    "{line}",\n')
        out.write("};\n")


def read_icon_xpm(path="src/xwin/icon.h"):
    """The pixels of the XPM data in icon.h, as rows of RGBA tuples."""
    strings = re.findall(r'"([^"]*)"', open(path).read())
    width, height, ncolors, cpp = map(int, strings[0].split())
    colours = {}
    for line in strings[1:1 + ncolors]:
        code, value = line[:cpp], line[cpp:].split()[-1]
        colours[code] = (0, 0, 0, 0) if value.lower() == "none" else (
            int(value[1:3], 16), int(value[3:5], 16), int(value[5:7], 16), 255)
    rows = strings[1 + ncolors:1 + ncolors + height]
    return [[colours[row[x * cpp:(x + 1) * cpp]] for x in range(width)] for row in rows]


def write_png(path, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in rows)
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--png":
        write_png(sys.argv[2], read_icon_xpm())
    else:
        main()
