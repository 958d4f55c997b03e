#!/usr/bin/env python3
"""The simplest Ymodem-G receiver, for measuring a Ymodem-G sender on its own: it asks with
"G", takes block 0 (name and size), asks again with "G", takes the data blocks as they stream
until the EOT, acknowledges it, asks for the next header with "G" and ends at the empty one.
No check is verified and nothing is ever refused: it only keeps up. The file is written to
the current directory under the received name, cut to the announced size.

  ymodem_g_sink.py        (standard input and output are the line)
"""
import os
import sys

SOH, STX, EOT, ACK, CAN = 1, 2, 4, 6, 0x18


def read_exact(fd, n):
    out = bytearray()
    while len(out) < n:
        got = os.read(fd, n - len(out))
        if not got:
            raise SystemExit(1)
        out += got
    return bytes(out)


def read_block(fd):
    """The next block: (header byte, data), or (EOT, b"")."""
    while True:
        first = read_exact(fd, 1)[0]
        if first == EOT:
            return EOT, b""
        if first == CAN:
            raise SystemExit(1)
        if first in (SOH, STX):
            size = 128 if first == SOH else 1024
            rest = read_exact(fd, 2 + size + 2)
            return first, rest[2:2 + size]


def main():
    fin, fout = sys.stdin.fileno(), sys.stdout.fileno()
    while True:
        os.write(fout, b"G")
        _, header = read_block(fin)
        name = header.split(b"\0", 1)[0].decode("latin-1")
        if not name:
            return 0
        fields = header.split(b"\0", 1)[1].split(b" ")
        size = int(fields[0]) if fields and fields[0].isdigit() else None
        os.write(fout, b"G")
        data = bytearray()
        while True:
            kind, block = read_block(fin)
            if kind == EOT:
                os.write(fout, bytes([ACK]))
                break
            data += block
        if size is not None:
            del data[size:]
        with open(os.path.basename(name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    sys.exit(main())
