#!/usr/bin/env python3
"""Streams the soak's random and adversarial bytes, and runs as the soak's
child inside the terminal (streaming, reading all its input, and drawing the
final known screen on request); bench/soak.sh drives it.

Usage:
  soakgen.py stream --bytes N [--seed S] [--image IMG]... [--menu-file F] [--dump NAME]
                    [--hostile DIR]
                                                         the stream on stdout
  soakgen.py child --dir DIR --bytes N [--seed S] [--image IMG]... [--menu-file F]
                    [--hostile DIR] [--trust]
  soakgen.py paste --bytes N [--seed S]                  a paste text on stdout
  soakgen.py hostile --dir DIR                           the hostile files
  soakgen.py expected                                    the final screen's text
The stream for a seed and a size is always the same, so a fault the soak finds
can be replayed with `soakgen.py stream ... | orvex-replay /dev/stdin`.
"""

import argparse
import os
import random
import struct
import sys
import threading
import time
import zlib

ESC = b"\x1b"
CSI = b"\x1b["
BEL = b"\x07"

# Font names for OSC 50: the default slots, the scale and slot forms, names
# that do not load, a wildcard pattern and an overlong name.
FONTS = [b"7x14", b"6x10", b"6x13", b"8x13", b"9x15", b"fixed", b"", b"#+", b"#+2",
         b"#-", b"#-9", b"#0", b"#3", b"#4", b"#7", b"#x", b"no-such-font",
         b"-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso8859-1", b"10x20", b"5x7",
         b"x" * 600]

# Private modes: the terminal's own and some it does not have.
MODES = [1, 3, 5, 6, 7, 9, 10, 25, 30, 35, 40, 47, 66, 67, 1000, 1010, 1011, 1012,
         1047, 1048, 1049, 2004, 0, 2, 4, 12, 1001, 1002, 1006, 65535, 4294967295]

# Numbers for counts: the edges of 16, 31 and 32 bits and digit runs far past them.
HUGE = [0, 1, 199, 200, 201, 255, 256, 32767, 32768, 65535, 65536, 2147483647,
        2147483648, 4294967295, 4294967296, 99999999999999999999,
        10**40, 18446744073709551615, 18446744073709551616]

NUMBERS = [str(n).encode() for n in list(range(100)) + HUGE + list(range(100, 100000, 997))]

# Menu commands that stay bounded (fixed bar and item names, so repeats replace)
# and never read or write files.
MENU = [b"[menu:soak0]", b"[menu:soak1]", b"[menu:soak2]", b"[menu:soak3]",
        b"[menu:soak4]", b"[menu:soak5]", b"[menu:soak6]", b"[menu:soak7]",
        b"[menu:soak8]", b"[menu]", b"[menu:*]", b"/File/*", b"/Edit/*", b"./Sub/*",
        b"../", b"/", b"+/File/{Item}{^I} ls\\r", b"+/File/{Other} \\E[7m",
        b"+/Edit/{-}", b"-/File/{Item}", b"-/Edit/", b"{Top} top\\r",
        b"[show]", b"[hide]", b"[done]", b"[next]", b"[prev]", b"[swap]",
        b"[title:soak bar]", b"[title:]", b"[rm]", b"[rm*]", b"[rm:soak3]",
        b"[clear]", b"<b>\\E[<l>D<u>A<d>B<r>C<e>", b"<u>up", b"[apptitle:menu title]",
        b"+/File/{bad", b"+{}", b"[:/File/*:]", b"[unknown]", b"[", b"[menu:soak1"]


class Stream:
    """The adversarial stream: segments of different kinds, chosen at random."""

    def __init__(self, seed, images, menu_file=None, dump=None, hostile=None):
        self.rng = random.Random(seed)
        self.hostile = [os.path.join(hostile, n).encode() for n in HOSTILE] if hostile else []
        self.images = [i.encode() for i in images] or [b"/nonexistent/soak.png"]
        # Menu commands that read and write files: the soak's menu file (whole,
        # or one section of it), the terminal's own dump, and the dump itself.
        self.file_menu = [b"[dump]"]
        if menu_file:
            f = menu_file.encode()
            self.file_menu += [b"[read:" + f + b"]", b"[read:" + f + b";soakA]",
                               b"[read:" + f + b";soakB]", b"[read:" + f + b";nosuch]"]
        if dump:
            self.file_menu.append(b"[read:" + dump.encode() + b"]")
        kinds = [
            (self.random_bytes, 40), (self.text, 10), (self.csi_soup, 10),
            (self.long_params, 2), (self.huge_counts, 4), (self.screens, 4),
            (self.regions, 5), (self.font, 1), (self.title, 3), (self.reset, 1),
            (self.modes, 5), (self.sgr, 6), (self.charsets, 2), (self.edits, 6),
            (self.query, 1), (self.osc6, 2), (self.osc20, 0.6), (self.menu, 1),
            (self.menu_files, 0.4),
            (self.osc_other, 2), (self.escape_soup, 5), (self.columns132, 0.5),
            (self.injection, 0.5), (self.flood, 0.3),
        ]
        if self.hostile:
            kinds.append((self.hostile_files, 0.3))
        self.pool = b" ".join(bytes(self.rng.choices(b"abcdefghijklmnopqrstuvwxyz0123456789",
                                                     k=self.rng.randint(1, 12)))
                              for _ in range(100000))
        self.kinds = [k for k, _ in kinds]
        self.weights = [w for _, w in kinds]

    def segment(self):
        return self.rng.choices(self.kinds, self.weights)[0]()

    # --- helpers
    def num(self):
        r = self.rng.random()
        if r < 0.5:
            return int(r * 62)
        if r < 0.8:
            return int((r - 0.5) * 1000)
        if r < 0.95:
            return int((r - 0.8) * 666666)
        return HUGE[int((r - 0.95) * 20 * len(HUGE))]

    def words(self, n):
        # Slices of one text of random words: cheap, and still words.
        start = int(self.rng.random() * (len(self.pool) - 16 * n))
        return self.pool[start:start + 7 * n]

    def csi(self, final, params=None, private=b""):
        if params is None:
            params = [self.num() for _ in range(self.rng.randint(0, 4))]
        return CSI + private + b";".join(str(p).encode() for p in params) + final

    # --- segment kinds
    def random_bytes(self):
        return self.rng.randbytes(self.rng.randint(256, 65536))

    def text(self):
        rng = self.rng
        parts = []
        for _ in range(rng.randint(1, 200)):
            line = self.words(rng.randint(0, 40))
            if rng.random() < 0.1:
                line += "äöü €✓ 日本語".encode() + bytes([0xC3, 0x28, 0xE2, 0x82])
            parts.append(line + rng.choice([b"\r\n", b"\n", b"\r", b"\t", b"\b\b", b""]))
        return b"".join(parts)

    def csi_soup(self):
        rng = self.rng
        out = []
        for _ in range(rng.randint(50, 500)):
            private = rng.choice([b"", b"", b"", b"?", b">", b"<", b"="])
            final = bytes([rng.randint(0x40, 0x7E)])
            seq = self.csi(final, private=private)
            if rng.random() < 0.05:  # interrupted by a control byte or an intermediate
                cut = rng.randint(2, len(seq))
                seq = seq[:cut] + rng.choice([b"\b", b"\r", b"\n", b"\x1b", b" ", b"!", b"\x18"]) + seq[cut:]
            out.append(seq)
            if rng.random() < 0.3:
                out.append(self.words(rng.randint(1, 5)))
        return b"".join(out)

    def long_params(self):
        rng = self.rng
        n = rng.randint(33, 20000)
        params = b";".join(self.rng.choices(NUMBERS, k=n))
        private = rng.choice([b"", b"?"])
        final = rng.choice(b"mHfrJKLM@PXhlstgWABCDd")
        return CSI + private + params + bytes([final]) + self.words(3)

    def huge_counts(self):
        rng = self.rng
        out = []
        for _ in range(rng.randint(1, 40)):
            final = bytes([rng.choice(b"@ABCDEFGHIJKLMPXZadefg`rST")])
            n = rng.randint(1, 3)
            params = [rng.choice(HUGE) for _ in range(n)]
            if rng.random() < 0.1:
                params = ["0" * rng.randint(100, 5000) + "1"]
            out.append(self.csi(final, params) + b"x")
        return b"".join(out)

    def screens(self):
        rng = self.rng
        out = []
        for _ in range(rng.randint(1, 30)):
            mode = rng.choice([47, 47, 47, 1047, 1049])
            out.append(self.csi(rng.choice([b"h", b"l", b"s", b"r", b"t"]), [mode], b"?"))
            out.append(rng.choice([ESC + b"7", ESC + b"8", b"", CSI + b"2J"]))
            out.append(self.csi(b"H") + self.words(rng.randint(0, 30)))
            if rng.random() < 0.2:
                out.append(b"\n" * rng.randint(1, 200))
        return b"".join(out)

    def regions(self):
        rng = self.rng
        out = []
        for _ in range(rng.randint(1, 20)):
            top, bottom = rng.randint(0, 60), rng.randint(0, 120)
            if rng.random() < 0.1:
                top, bottom = rng.choice(HUGE), rng.choice(HUGE)
            out.append(self.csi(b"r", [top, bottom]))
            if rng.random() < 0.3:
                out.append(self.csi(rng.choice([b"h", b"l"]), [6], b"?"))
            for _ in range(rng.randint(1, 60)):
                r = rng.random()
                if r < 0.5:
                    out.append(rng.choice([b"\n", ESC + b"D", ESC + b"M", ESC + b"E", b"\r\n"]))
                elif r < 0.8:
                    out.append(self.csi(rng.choice([b"L", b"M", b"H", b"A", b"B", b"S", b"T"])))
                else:
                    out.append(self.words(2))
        out.append(CSI + b"r")
        return b"".join(out)

    def font(self):
        return b"\x1b]50;" + self.rng.choice(FONTS) + BEL + self.words(3)

    def title(self):
        rng = self.rng
        n = rng.choice([0, 1, 10, 80, 510, 511, 512, 700])
        body = bytes(rng.choice([rng.randint(0x20, 0xFF), 9, 0]) for _ in range(n))
        op = rng.choice([b"0", b"1", b"2", b"2", b"2"])
        end = BEL if rng.random() < 0.9 else ESC + b"\\"
        return b"\x1b]" + op + b";" + body + end

    def reset(self):
        return self.rng.choice([ESC + b"c", CSI + b"!p", ESC + b"c" + ESC + b"c"]) + self.words(4)

    def modes(self):
        rng = self.rng
        out = []
        for _ in range(rng.randint(1, 30)):
            n = rng.randint(1, 4)
            out.append(self.csi(rng.choice([b"h", b"l", b"s", b"r", b"t"]),
                                [rng.choice(MODES) for _ in range(n)], rng.choice([b"?", b"?", b""])))
            out.append(self.words(rng.randint(0, 3)))
        return b"".join(out)

    def sgr(self):
        rng = self.rng
        out = []
        for _ in range(rng.randint(10, 200)):
            params = [rng.choice([0, 1, 4, 5, 7, 22, 24, 25, 27, 30, 31, 37, 39, 40, 44, 47,
                                  49, 38, 48, 2, 5, 255, 90, 107, self.num()])
                      for _ in range(rng.randint(0, 8))]
            out.append(self.csi(b"m", params) + self.words(rng.randint(1, 4)))
        return b"".join(out)

    def charsets(self):
        rng = self.rng
        out = []
        for _ in range(rng.randint(1, 40)):
            out.append(rng.choice([ESC + b"(0", ESC + b")0", ESC + b"*B", ESC + b"+A",
                                   ESC + b"(B", b"\x0e", b"\x0f", ESC + b"n", ESC + b"o",
                                   ESC + b"(" + bytes([rng.randint(0, 255)])]))
            out.append(b"lqqkxjmtuvwn`afg~" if rng.random() < 0.5 else self.words(2))
        return b"".join(out)

    def edits(self):
        rng = self.rng
        out = []
        for _ in range(rng.randint(10, 100)):
            out.append(self.csi(bytes([rng.choice(b"@PXLMJKgWIZHd`G")])))
            r = rng.random()
            if r < 0.2:
                out.append(CSI + b"4h" + self.words(3) + CSI + b"4l")
            elif r < 0.3:
                out.append(ESC + b"H" + b"\t" * rng.randint(1, 30))
            elif r < 0.35:
                out.append(ESC + b"#8")
            else:
                out.append(self.words(rng.randint(0, 6)))
        return b"".join(out)

    def query(self):
        # Replies go to the child, which reads them; kept sparse so that the
        # replies never outgrow what one pass of the loop writes.
        rng = self.rng
        q = rng.choice([ESC + b"Z", CSI + b"5n", CSI + b"6n", ESC + b"GQ", CSI + b"8n",
                        CSI + b"9n", ESC + b"Gx:", CSI + b"c", CSI + b">c"])
        return q + self.words(2)

    def osc6(self):
        rng = self.rng
        body = rng.choice([b"0", b"0;on", b"0;off", b"0;maybe", b"1;30", b"1;0x40", b"1;-5",
                           b"1;99999999999", b"2;red", b"2;none", b"2;0x404040", b"2;bogus",
                           b"3", b"30;red", b"30;#12345", b"40;navy", b"40;no-such-colour",
                           b"256;1", b"1", b"2"])
        return b"\x1b]6;" + body + BEL

    def osc20(self):
        rng = self.rng
        image = rng.choice(self.images)
        body = rng.choice([image, image + b";50x50", image + b";200x200+10+10",
                           b";;", b";", b";100x100", b"/nonexistent/image.png",
                           image + b";0x0", image + b";99999x99999"])
        return b"\x1b]20;" + body + BEL

    def menu(self):
        rng = self.rng
        return b"".join(b"\x1b]10;" + rng.choice(MENU) + BEL for _ in range(rng.randint(1, 8)))

    def menu_files(self):
        rng = self.rng
        return b"".join(b"\x1b]10;" + rng.choice(self.file_menu) + BEL
                        for _ in range(rng.randint(1, 3)))

    def osc_other(self):
        rng = self.rng
        return rng.choice([
            b"\x1b]5;" + BEL,                                       # focus and raise
            b"\x1b]" + str(self.num()).encode() + b";" + self.words(3) + BEL,
            b"\x1b]2" + self.words(1) + BEL,                         # no separator
            b"\x1b]2;abandoned\x1b" + b"x",                          # a control byte inside
            b"\x1b]2;" + b"y" * rng.randint(512, 4000) + BEL,          # cut at 511
            b"\x1b]" + b"9" * rng.randint(10, 100) + b";" + BEL,     # a huge number
        ])

    def injection(self):
        # Commands that would type into the shell: none may reach the child.
        rng = self.rng
        return rng.choice([
            b"\x1b]10;[echo:" + INJECT_MARK + b"]" + BEL,
            b"\x1b]10;[:[echo:" + INJECT_MARK + b"]:]" + BEL,
            b"\x1b]10;[menu:x][echo:" + INJECT_MARK + b"][done]" + BEL,
        ])

    def flood(self):
        # Many failing commands at once, each one a message: the messages
        # must stay a few lines however many there are.
        rng = self.rng
        n = rng.randint(100, 3000)
        return rng.choice([
            b"".join(b"\x1b]20;/nonexistent/flood.png" + BEL for _ in range(n)),
            b"".join(b"\x1b]20;/nonexistent/flood%d.png" % i + BEL for i in range(n)),
            b"".join(b"\x1b]6;3" + BEL for _ in range(n)),
            b"".join(b"\x1b]50;no-such-font-%d" % i + BEL for i in range(n // 10)),
        ])

    def hostile_files(self):
        # Image bombs, reads of a 64 GB file, a FIFO and a menu file that
        # would type: each is refused quickly, none may hang the terminal.
        rng = self.rng
        name = rng.choice(self.hostile)
        if name.endswith(b".menu"):
            return b"\x1b]10;[read:" + name + b"]" + BEL
        return b"\x1b]20;" + name + BEL

    def escape_soup(self):
        rng = self.rng
        out = []
        for _ in range(rng.randint(20, 400)):
            out.append(ESC + bytes([rng.randint(0, 255)]))
            if rng.random() < 0.2:
                out.append(self.words(1))
        return b"".join(out)

    def columns132(self):
        rng = self.rng
        return (CSI + b"?40h" + CSI + b"?3h" + self.words(rng.randint(10, 100)) +
                (CSI + b"?3l" if rng.random() < 0.7 else b"") +
                (CSI + b"?40l" if rng.random() < 0.5 else b""))


# Ends whatever the stream left half done: CAN abandons an OSC or a CSI, the
# colon ends a graphics query's discarding, the spare bytes feed an ESC ( or
# ESC # that waits for one; then every mode the stream may have changed.
TERMINATOR = b"\x18\x18:\x18\x18\x18"
RESTORE = (CSI + b"?47l" + CSI + b"?1047l" + CSI + b"?1049l" + CSI + b"?9l" + CSI + b"?1000l" +
           CSI + b"?6l" + CSI + b"?7h" + CSI + b"?5l" + CSI + b"?25h" + CSI + b"?40h" +
           CSI + b"?3l" + CSI + b"?40l" + CSI + b"?10l" + CSI + b"?30h" + CSI + b"4l" +
           CSI + b"r" + CSI + b"0m" + b"\x1b(B\x1b)B\x0f" + b"\x1b]10;[hide]\x07" +
           b"\x1b]10;[rm*]\x07" + b"\x1b]6;0;off\x07" + b"\x1b]20;;\x07" +
           b"\x1b]50;7x14\x07" + b"\x1b]2;soak\x07")

FINAL_LINES = [
    "Orvex soak: final screen",
    "0123456789 abcdefghijklmnopqrstuvwxyz",
    "The quick brown fox jumps over the lazy dog.",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ !#$%&()*+,-./:;<=>?@[]^_{|}~",
    "",
    "    indented by four",
    "bold underline reverse colour",
    "last line",
]
FINAL_CURSOR = (14, 5)  # 1-based row and column of the final cursor


# What output must never make the terminal type: the word the injection
# forms would send, which no paste, key or reply of the soak holds.
INJECT_MARK = b"soak-injected-command"

# The hostile files of the soak's directory: image bombs (a small file that
# declares a vast picture), a sparse file of 64 GB and a FIFO for the menu
# read, and a menu file whose commands would type into the shell.
HOSTILE = ["bomb.gif", "bomb.png", "bomb.xpm", "huge.menu", "fifo.menu", "inject.menu"]


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))


def write_hostile(d):
    os.makedirs(d, exist_ok=True)
    side = 20000
    # GIF: a screen and an image of 20000 x 20000 and one LZW code of data.
    gif = (b"GIF89a" + struct.pack("<HHBBB", side, side, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff" +
           b"," + struct.pack("<HHHHB", 0, 0, side, side, 0) + b"\x02\x02\x44\x01\x00;")
    with open(os.path.join(d, "bomb.gif"), "wb") as f:
        f.write(gif)
    # PNG: 1-bit grey rows of 30000 x 30000 zeros, compressed to about 100 KB.
    w = h = 30000
    raw = zlib.compressobj(9)
    row = b"\0" * (1 + (w + 7) // 8)
    idat = b"".join(raw.compress(row) for _ in range(h)) + raw.flush()
    with open(os.path.join(d, "bomb.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 1, 0, 0, 0, 0)) +
                png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b""))
    # XPM: a header of 20000 x 20000 with a few rows.
    with open(os.path.join(d, "bomb.xpm"), "w") as f:
        f.write('/* XPM */\nstatic char *bomb[] = {\n"%d %d 1 1",\n". c #000000",\n' % (side, side))
        for _ in range(2):
            f.write('"' + "." * side + '",\n')
        f.write("};\n")
    # A sparse menu file of 64 GB: nothing on the disk, no end for a reader.
    with open(os.path.join(d, "huge.menu"), "wb") as f:
        f.write(b"[menu:huge]\n")
        f.truncate(64 << 30)
    fifo = os.path.join(d, "fifo.menu")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    with open(os.path.join(d, "inject.menu"), "wb") as f:
        f.write(b"[menu:inject]\n[echo:" + INJECT_MARK + b"]\n[done]\n")


def final_screen():
    out = [ESC + b"c", CSI + b"H", CSI + b"2J"]
    for i, line in enumerate(FINAL_LINES):
        data = line.encode()
        if i == 6:  # renditions must not change the text
            data = (CSI + b"1mbold" + CSI + b"0m " + CSI + b"4munderline" + CSI + b"0m " +
                    CSI + b"7mreverse" + CSI + b"0m " + CSI + b"31;44mcolour" + CSI + b"0m")
        out.append(data + b"\r\n")
    out.append(CSI + b"%d;%dH" % FINAL_CURSOR)
    return b"".join(out)


def generate(nbytes, seed, images, menu_file=None, dump=None, hostile=None):
    """Yields chunks that add up to exactly nbytes."""
    stream = Stream(seed, images, menu_file, dump, hostile)
    # First every heavy feature once (the shaded and tinted desktop, each
    # image tiled and scaled, a menu file), so that the early memory figure
    # already holds what they keep and a later rise means growth.
    warm = [b"\x1b]6;0;on\x07\x1b]6;1;30\x07\x1b]6;2;red\x07"]
    for image in stream.images:
        warm.append(b"\x1b]20;" + image + b"\x07\x1b]20;" + image + b";100x100\x07")
    warm.append(b"".join(b"\x1b]10;" + c + b"\x07" for c in stream.file_menu))
    warm += [stream.injection(), stream.flood()]
    for name in stream.hostile:
        warm.append(b"\x1b]10;[read:" + name + b"]\x07" if name.endswith(b".menu")
                    else b"\x1b]20;" + name + b"\x07")
    warm.append(b"\x1b]6;2;none\x07\x1b]6;1;0\x07\x1b]6;0;off\x07\x1b]20;;\x07")
    stream.pending_start = b"".join(warm)
    left = nbytes
    pending = [stream.pending_start]
    size = len(stream.pending_start)
    while left > 0:
        seg = stream.segment()
        pending.append(seg)
        size += len(seg)
        if size >= 65536 or size >= left:
            chunk = b"".join(pending)[:left]
            pending, size = [], 0
            left -= len(chunk)
            yield chunk


def write_all(fd, data):
    view = memoryview(data)
    while view:
        n = os.write(fd, view)
        view = view[n:]


def write_file(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def wait_for(path, seconds):
    end = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > end:
            return False
        time.sleep(0.05)
    return True


# The replies of fixed form the terminal may send on its own account, the
# same table as the fuzz targets' (tests/common/guarantee.cpp): DECID, the
# status report, the cursor report ('#' a number of 1 to 4 digits without a
# leading zero) and the graphics answer.  None holds a line end.
REPLY_FORMS = [b"\x1b[?1;2c", b"\x1b[0n", b"\x1b[#;#R", b"\x1bG0"]


def match_reply(data, at):
    """The length of the reply at data[at:]; 0 when none can start there,
    -1 when the data ends inside one."""
    best = 0
    for form in REPLY_FORMS:
        i, ok = at, True
        for f in form:
            if f == ord("#"):
                j = i
                while j < len(data) and j - i < 5 and 0x30 <= data[j] <= 0x39:
                    j += 1
                if j == len(data) and j - i < 5:
                    return -1
                if j == i or j - i > 4 or data[i] == 0x30:
                    ok = False
                    break
                i = j
            elif i == len(data):
                return -1
            elif data[i] != f:
                ok = False
                break
            else:
                i += 1
        if ok:
            best = max(best, i - at)
    return best


class Reader(threading.Thread):
    """Reads everything the terminal sends the child (replies, pastes, mouse
    reports) and keeps what came after mark() to look for a reply in.  With
    trust set nobody types, pastes or points: every byte must then belong to
    a reply of fixed form, and the first that does not is kept."""

    def __init__(self, trust=False):
        super().__init__(daemon=True)
        self.lock = threading.Lock()
        self.count = 0
        self.marked = None
        self.injected = False
        self.tail = b""
        self.trust = trust
        self.pending = b""    # the start of a reply still arriving
        self.unasked = None   # bytes that are no reply, with what came before
        self.replies = 0

    def check(self, data):
        buf = self.pending + data
        at = 0
        while at < len(buf):
            n = match_reply(buf, at)
            if n < 0:
                break
            if n == 0:
                if self.unasked is None:
                    self.unasked = buf[max(0, at - 16):at + 48]
                at += 1
                continue
            self.replies += 1
            at += n
        self.pending = buf[at:]

    def run(self):
        while True:
            try:
                data = os.read(0, 65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.count += len(data)
                if self.trust:
                    self.check(data)
                # The mark may come split over two reads.
                if INJECT_MARK in self.tail + data:
                    self.injected = True
                self.tail = (self.tail + data)[1 - len(INJECT_MARK):]
                if self.marked is not None:
                    self.marked = (self.marked + data)[-65536:]

    def mark(self):
        with self.lock:
            self.marked = b""

    def since_mark(self):
        with self.lock:
            return self.marked or b""


def run_child(args):
    import fcntl
    import struct
    import termios
    import tty
    d = args.dir
    # Raw: no echo, no signals, no flow control, nothing held for a line end.
    tty.setraw(0)
    reader = Reader(args.trust)
    reader.start()
    write_file(os.path.join(d, "window"), os.environ.get("WINDOWID", "") + "\n")
    write_file(os.path.join(d, "child.pid"), "%d\n" % os.getpid())
    if not wait_for(os.path.join(d, "go"), 60):
        return 1
    fed = 0
    last_note = 0.0
    progress = os.path.join(d, "progress")
    # The dump is named after the terminal, the child's parent.
    dump = args.dump or "/tmp/Orvex-%d" % os.getppid()
    for chunk in generate(args.bytes, args.seed, args.image, args.menu_file, dump, args.hostile):
        write_all(1, chunk)
        fed += len(chunk)
        now = time.monotonic()
        if now - last_note > 0.5:
            write_file(progress, "%d %d\n" % (fed, reader.count))
            last_note = now
    write_all(1, TERMINATOR + RESTORE)
    fed += len(TERMINATOR) + len(RESTORE)
    write_file(progress, "%d %d\n" % (fed, reader.count))
    write_file(os.path.join(d, "streamed"), "%d\n" % fed)

    # The script stops its actions and sets the final window size; until then
    # a harmless cursor motion now and then keeps the terminal's loop turning.
    final = os.path.join(d, "final")
    end = time.monotonic() + 120
    while not os.path.exists(final) and time.monotonic() < end:
        write_all(1, CSI + b"H")
        time.sleep(0.1)
    rows, cols = struct.unpack("HHHH", fcntl.ioctl(1, termios.TIOCGWINSZ, b"\0" * 8))[:2]
    write_file(os.path.join(d, "size"), "%d %d\n" % (rows, cols))

    # The final screen, then a cursor position report that must name the
    # cursor's place; the query is repeated (a lost reply would show as none).
    data = TERMINATOR + RESTORE + final_screen()
    write_all(1, data)
    fed += len(data)
    reader.mark()
    want = b"\x1b[%d;%dR" % FINAL_CURSOR
    reply = "none"
    end = time.monotonic() + 10
    while time.monotonic() < end:
        write_all(1, CSI + b"6n")
        fed += 4
        time.sleep(0.2)
        got = reader.since_mark()
        if want in got:
            reply = "ok"
            break
    if reply != "ok" and reader.since_mark():
        reply = "wrong:" + reader.since_mark()[-64:].hex()
    write_file(progress, "%d %d\n" % (fed, reader.count))
    write_file(os.path.join(d, "reply"), reply + "\n")
    # Whatever the stream held, the terminal typed nothing of its own.
    write_file(os.path.join(d, "injected"), ("yes" if reader.injected else "no") + "\n")
    if args.trust:
        with reader.lock:
            if reader.pending and reader.unasked is None:
                reader.unasked = reader.pending  # a reply cut short
            unasked = "none" if reader.unasked is None else reader.unasked.hex()
            write_file(os.path.join(d, "unasked"), "%s %d\n" % (unasked, reader.replies))
    wait_for(os.path.join(d, "quit"), 120)
    write_file(progress, "%d %d\n" % (fed, reader.count))
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("mode", choices=["stream", "child", "paste", "expected", "hostile"])
    p.add_argument("--bytes", type=int, default=1 << 20)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--image", action="append", default=[])
    p.add_argument("--menu-file", default=None)
    p.add_argument("--dump", default=None, help="the dump name the stream reads back")
    p.add_argument("--dir", default=".")
    p.add_argument("--hostile", default=None, help="the directory of the hostile files")
    p.add_argument("--trust", action="store_true",
                   help="the child: check that only replies of fixed form arrive")
    args = p.parse_args()
    if args.mode == "hostile":
        write_hostile(args.dir)
        return 0
    if args.mode == "stream":
        out = sys.stdout.buffer
        for chunk in generate(args.bytes, args.seed, args.image, args.menu_file, args.dump,
                              args.hostile):
            out.write(chunk)
        out.write(TERMINATOR + RESTORE + final_screen())
        out.flush()
        return 0
    if args.mode == "paste":
        rng = random.Random(args.seed)
        words = [b"soak", b"paste", b"line", b"text", b"of", b"the", b"terminal", b"0123456789"]
        out, size = [], 0
        while size < args.bytes:
            line = b" ".join(rng.choices(words, k=rng.randint(1, 20))) + b"\n"
            out.append(line)
            size += len(line)
        sys.stdout.buffer.write(b"".join(out)[:args.bytes])
        return 0
    if args.mode == "expected":
        print("\n".join(FINAL_LINES))
        return 0
    return run_child(args)


if __name__ == "__main__":
    sys.exit(main())
