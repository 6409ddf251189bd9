#!/usr/bin/env python3
"""The child of the per-frame rows: draws one new screen every 20 ms in place
and measures what the frames cost the X server and the terminal.

Usage: frames.py KIND FRAMES SERVER_PID OUTFILE
       frames.py --write KIND FRAMES FILE   (the frames' bytes, unpaced)
KIND is plain (24 rows of new text a frame, each placed with a cursor
position, as full-screen programs draw), colour (the same with an SGR change
every 4 to 8 characters) or scattered (a vim-like screen where each
frame changes about thirty words and the status line).  Runs in the terminal
as its child: after a settling pause it reads the CPU time of the server and
of its parent (the terminal) from /proc, draws the frames at a fixed pace,
waits for the last one to be drawn and reads them again.  Writes one line:
"frames N server_ns S terminal_ns T terminal NAME".
"""
import os
import random
import sys
import time

from genwork import PRINTABLE, churn_line

ROWS = 24
INTERVAL = 0.020  # one new screen every 20 ms: every terminal draws every frame
SETTLE = 0.5      # before the first frame and after the last


def cpu_ns(pid):
    """The process's CPU time in nanoseconds, all threads (the scheduler's
    own account, finer than the clock ticks of /proc/PID/stat)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def placed(rows):
    """A screen as full-screen programs draw one: each row at its place."""
    return b"".join(b"\033[%d;1H" % (i + 1) + row for i, row in enumerate(rows))


def plain_frame(n):
    """The next 24 lines of the dense-text stream: no row of a frame is a row
    of the frame before, so nothing is copied or skipped."""
    doubled = PRINTABLE * 3
    return placed([doubled[(n * ROWS + i) % 95:(n * ROWS + i) % 95 + 79] for i in range(ROWS)])


def colour_frame(n):
    """24 rows of the colour-churn workload's lines."""
    rnd = random.Random(n)
    return placed([churn_line(rnd) for _ in range(ROWS)])


WORDS = [b"int", b"return", b"static", b"value", b"count", b"if", b"else", b"buffer", b"size",
         b"while", b"for", b"struct", b"char", b"void", b"const", b"next"]


def scattered_base():
    rnd = random.Random(1)
    rows = []
    for i in range(ROWS - 1):
        line = b"    " * rnd.randint(0, 3)
        while len(line) < 60:
            line += rnd.choice(WORDS) + b" "
        rows.append(b"\033[%d;1H" % (i + 1) + line[:79] + b"\033[K")
    return b"\033[H\033[2J" + b"".join(rows)


def scattered_frame(n):
    """About thirty words rewritten at random places, some in colours, and the
    status line, as an editor's screen changes between keystrokes."""
    rnd = random.Random(1000 + n)
    out = []
    for _ in range(30):
        row, col = rnd.randint(1, ROWS - 1), rnd.randint(1, 70)
        colour = rnd.choice([b"", b"", b"\033[33m", b"\033[1;34m", b"\033[32m"])
        out.append(b"\033[%d;%dH" % (row, col) + colour + rnd.choice(WORDS) + b"\033[0m")
    status = b" notes.c  line %d of 400  col %d " % (n % 400, n % 80)
    out.append(b"\033[%d;1H\033[7m" % ROWS + status.ljust(79) + b"\033[0m")
    out.append(b"\033[%d;%dH" % (rnd.randint(1, ROWS - 1), rnd.randint(1, 79)))
    return b"".join(out)


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--write":
        # The same frames as one file, for the pixel check: frames.py --write KIND N FILE.
        kind, frames = sys.argv[2], int(sys.argv[3])
        make = {"plain": plain_frame, "colour": colour_frame, "scattered": scattered_frame}[kind]
        with open(sys.argv[4], "wb") as f:
            f.write(b"\033[?25l" + (scattered_base() if kind == "scattered" else b"\033[H\033[2J"))
            for n in range(frames):
                f.write(make(n))
        return
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    kind, frames, server, outfile = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    make = {"plain": plain_frame, "colour": colour_frame, "scattered": scattered_frame}[kind]
    terminal = os.getppid()
    out = sys.stdout.buffer
    # The frames are made before the measurement, so that only drawing counts.
    data = [make(n) for n in range(frames)]
    out.write(b"\033[?25l" + (scattered_base() if kind == "scattered" else b"\033[H\033[2J"))
    out.flush()
    time.sleep(SETTLE)
    s0, t0 = cpu_ns(server), cpu_ns(terminal)
    start = time.monotonic()
    for n, frame in enumerate(data):
        out.write(frame)
        out.flush()
        delay = start + (n + 1) * INTERVAL - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    time.sleep(SETTLE)
    s1, t1 = cpu_ns(server), cpu_ns(terminal)
    with open(f"/proc/{terminal}/comm") as f:
        name = f.read().strip()
    with open(outfile, "w") as f:
        f.write(f"frames {frames} server_ns {s1 - s0} terminal_ns {t1 - t0} terminal {name}\n")


if __name__ == "__main__":
    main()
