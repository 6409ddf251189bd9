#!/usr/bin/env python3
"""The X requests a client makes, for comparing two builds byte for byte.

  xrequests.py proxy REAL_DISPLAY PROXY_DISPLAY OUTFILE
      serves display :PROXY_DISPLAY, forwards every connection to
      :REAL_DISPLAY and writes each request a client sends as one line
      "CONNECTION op=OPCODE HEX" (little-endian clients), until it is ended;
  xrequests.py normalise FILE
      prints the file without what differs from run to run: the command line
      (WM_COMMAND) and the process id (a one-item CARDINAL property).
  xrequests.py pace FILE CHUNK SECONDS
      writes FILE to standard output in pieces of at most CHUNK bytes ending
      at a line feed where one is near, pausing between them, so that a
      terminal draws each piece in a refresh of its own.
"""
import os
import select
import socket
import struct
import sys
import time


def forward(source, dest):
    """Passes what source sent on to dest, with the descriptors it carried
    (shared memory is handed over that way); returns the bytes."""
    data, fds, _, _ = socket.recv_fds(source, 65536, 16)
    if data:
        view = memoryview(data)
        sent = socket.send_fds(dest, [data], fds) if fds else 0
        if sent < len(data):
            dest.sendall(view[sent:])
    for fd in fds:
        os.close(fd)
    return data


def proxy(real, served, out):
    path = f"/tmp/.X11-unix/X{served}"
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(path)
    listener.listen(4)
    log = open(out, "w")
    conns = {}  # client socket -> [server socket, unparsed bytes, set up, number]
    count = 0

    def parse(st):
        buf = st[1]
        while True:
            if not st[2]:  # the connection set-up: 12 bytes, name and data
                if len(buf) < 12:
                    break
                n, d = struct.unpack("<HH", buf[6:10])
                total = 12 + n + (-n % 4) + d + (-d % 4)
                if len(buf) < total:
                    break
                buf = buf[total:]
                st[2] = True
                continue
            if len(buf) < 4:
                break
            length = struct.unpack("<H", buf[2:4])[0] * 4
            if length == 0:  # a big request carries its length after the header
                if len(buf) < 8:
                    break
                length = struct.unpack("<I", buf[4:8])[0] * 4
            if len(buf) < length:
                break
            log.write(f"{st[3]} op={buf[0]} {buf[:length].hex()}\n")
            buf = buf[length:]
        st[1] = buf

    def close(client):
        conns[client][0].close()
        client.close()
        del conns[client]
        log.flush()

    while True:
        socks = [listener] + list(conns) + [v[0] for v in conns.values()]
        ready, _, _ = select.select(socks, [], [])
        for s in ready:
            if s is listener:
                client, _ = listener.accept()
                server = socket.socket(socket.AF_UNIX)
                server.connect(f"/tmp/.X11-unix/X{real}")
                count += 1
                conns[client] = [server, b"", False, count]
                continue
            for client, st in list(conns.items()):
                if s is client:
                    data = forward(client, st[0])
                    if not data:
                        close(client)
                        break
                    st[1] += data
                    parse(st)
                elif s is st[0]:
                    if not forward(s, client):
                        close(client)
                        break


def normalise(path):
    for line in open(path):
        conn, op, hexdata = line.split()
        if op == "op=18":  # ChangeProperty
            b = bytes.fromhex(hexdata)
            atom = int.from_bytes(b[8:12], "little")
            kind = int.from_bytes(b[12:16], "little")
            items = int.from_bytes(b[20:24], "little")
            if atom == 34 or (kind == 6 and b[16] == 32 and items == 1):
                hexdata = f"window={b[4:8].hex()},atom={atom},type={kind}:<data>"
        print(conn, op, hexdata)


def pace(path, chunk, seconds):
    data = open(path, "rb").read()
    out = sys.stdout.buffer
    pos = 0
    while pos < len(data):
        end = min(pos + chunk, len(data))
        feed = data.rfind(b"\n", pos + chunk // 2, end)
        if end < len(data) and feed >= 0:
            end = feed + 1
        out.write(data[pos:end])
        out.flush()
        pos = end
        time.sleep(seconds)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    if sys.argv[1] == "proxy":
        proxy(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    elif sys.argv[1] == "normalise":
        normalise(sys.argv[2])
    elif sys.argv[1] == "pace":
        pace(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]))
    else:
        sys.exit(__doc__)
