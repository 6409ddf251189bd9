#!/usr/bin/env python3
"""Writes the benchmark's workload files: the bytes a child sends to the terminal.

Every file is deterministic (fixed seeds), so runs and machines compare.
Usage: genwork.py OUTDIR [--scale F]   (F scales every size, default 1.0)
"""
import os
import random
import sys

PRINTABLE = bytes(range(0x20, 0x7F))  # 95 printable ASCII characters
COLS, ROWS = 80, 24


def dense_text(size):
    """79-character printable lines; each line is the alphabet rotated by one,
    so every line differs from the one above and a refresh redraws it all."""
    doubled = PRINTABLE * 3
    lines = [doubled[i:i + 79] + b"\n" for i in range(len(PRINTABLE))]
    block = b"".join(lines)
    reps = max(1, size // len(block))
    return b"\033[H\033[2J" + block * reps


SGR_CHOICES = ([b"\033[%dm" % n for n in range(30, 38)] + [b"\033[%dm" % n for n in range(40, 48)] +
               [b"\033[1m", b"\033[0m"])


def churn_line(rnd):
    """79 visible characters with an SGR change every 4 to 8 of them
    (foreground, background, bold or reset), then a reset."""
    line = []
    col = 0
    while col < 79:
        n = min(rnd.randint(4, 8), 79 - col)
        line.append(rnd.choice(SGR_CHOICES))
        start = rnd.randrange(len(PRINTABLE) - 8)
        line.append(PRINTABLE[start:start + n])
        col += n
    line.append(b"\033[0m")
    return b"".join(line)


def colour_churn(size, max_lines=None):
    """Lines of colour churn (churn_line); size bytes, or max_lines lines."""
    rnd = random.Random(4711)
    out = [b"\033[H\033[2J"]
    total = 0
    lines = 0
    while total < size and (max_lines is None or lines < max_lines):
        lines += 1
        chunk = churn_line(rnd) + b"\n"
        out.append(chunk)
        total += len(chunk)
    return b"".join(out)


def scroll_region(count):
    """A scroll region of rows 5 to 20 (one-based) and short lines inside it."""
    out = [b"\033[H\033[2J", b"top row outside the region\n", b"\033[5;20r", b"\033[20;1H"]
    out.extend(b"line %d\n" % i for i in range(count))
    out.append(b"\033[24;1Hbottom row outside the region")
    return b"".join(out)


def cursor_motion(count):
    """Absolute cursor positions, each followed by one character."""
    rnd = random.Random(1234)
    out = [b"\033[H\033[2J"]
    for _ in range(count):
        row = rnd.randint(1, ROWS)
        col = rnd.randint(1, COLS)
        out.append(b"\033[%d;%dH%c" % (row, col, PRINTABLE[rnd.randrange(1, len(PRINTABLE))]))
    return b"".join(out)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    outdir = sys.argv[1]
    scale = 1.0
    if len(sys.argv) >= 4 and sys.argv[2] == "--scale":
        scale = float(sys.argv[3])
    os.makedirs(outdir, exist_ok=True)
    files = {
        "dense": lambda: dense_text(int(30 * 1024 * 1024 * scale)),
        "colour": lambda: colour_churn(int(10 * 1024 * 1024 * scale)),
        "region": lambda: scroll_region(int(200000 * scale)),
        "cursor": lambda: cursor_motion(int(1000000 * scale)),
        # The scrollback rows: a long coloured stream, each line its own runs.
        "colourlong": lambda: colour_churn(float("inf"), int(200000 * scale)),
    }
    for name, make in files.items():
        path = os.path.join(outdir, name + ".txt")
        tty_path = os.path.join(outdir, name + ".tty")
        stamp = path + ".scale"
        if os.path.exists(path) and os.path.exists(tty_path) and os.path.exists(stamp):
            with open(stamp) as f:
                if f.read().strip() == repr(scale):
                    continue
        data = make()
        with open(path, "wb") as f:
            f.write(data)
        # What the terminal receives: the pty's output processing turns each
        # line feed into carriage return and line feed.
        with open(tty_path, "wb") as f:
            f.write(data.replace(b"\n", b"\r\n"))
        with open(stamp, "w") as f:  # written last: the files are complete
            f.write(repr(scale))


if __name__ == "__main__":
    main()
