#!/usr/bin/env python3
# Records what a real program writes to a terminal: runs it on a pty of a
# given size, types a script of keys into it and saves the output bytes.
# The recordings seed the interpreter's fuzz corpus.
#
# Usage: tools/record-pty.py OUT [--size COLSxROWS] [--term NAME] [--limit BYTES]
#                            [--key DELAY:TEXT]... -- COMMAND [ARG...]
# Each --key waits DELAY seconds, then types TEXT (Python escapes: \r \x1b ...).
# The fuzz target reads four header bytes first (columns, rows, scrollback,
# chunk length); the recording starts with them, for the size it was made at.
import argparse
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import time


def read_for(fd, seconds, out, limit):
    end = time.monotonic() + seconds
    while len(out) < limit:
        left = end - time.monotonic()
        if left <= 0:
            return True
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            return False  # the child closed the terminal
        if not chunk:
            return False
        out += chunk[: limit - len(out)]
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--size", default="80x24")
    parser.add_argument("--term", default="xterm")
    parser.add_argument("--limit", type=int, default=100_000)
    parser.add_argument("--key", action="append", default=[])
    argv = sys.argv[1:]
    split = argv.index("--") if "--" in argv else len(argv)
    args = parser.parse_args(argv[:split])
    command = argv[split + 1 :]
    if not command:
        parser.error("no command")
    cols, rows = (int(v) for v in args.size.split("x"))

    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = args.term
        os.environ["COLUMNS"] = str(cols)
        os.environ["LINES"] = str(rows)
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    out = bytearray()
    alive = True
    for key in args.key:
        delay, _, text = key.partition(":")
        alive = read_for(fd, float(delay), out, args.limit)
        if not alive or len(out) >= args.limit:
            break
        os.write(fd, text.encode().decode("unicode_escape").encode("latin-1"))
    if alive:
        read_for(fd, 1.0, out, args.limit)
    try:
        os.kill(pid, signal.SIGHUP)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    os.close(fd)

    # Columns and rows as the target reads them (1 + byte % 132, 1 + byte % 60),
    # a scrollback of 50 lines and chunks of 16 + 255 * 32 bytes.
    header = bytes([(cols - 1) % 256, (rows - 1) % 256, 50, 255])
    with open(args.out, "wb") as f:
        f.write(header + bytes(out))
    print(f"{args.out}: {len(out)} bytes", file=sys.stderr)


if __name__ == "__main__":
    main()
