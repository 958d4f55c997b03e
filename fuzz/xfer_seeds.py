#!/usr/bin/env python3
"""Seeds of the transfer fuzz target, recorded from real conversations.

For every protocol, kxfer sends the fuzz target's own file (out.dat, 1300 bytes) to a second
kxfer over tests/transfer/kxlink.py; the trace of the link becomes two inputs: recv_NAME, the
sender's bytes for the target's receiver, and send_NAME, the receiver's bytes for its sender.
Each piece carries the count of bytes the program under test sent before it, as the target
reads them.

  fuzz/xfer_seeds.py BUILD_DIR [OUT_DIR]   (OUT_DIR: fuzz/corpus/xfer)
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
LINK = os.path.join(HERE, "..", "tests", "transfer", "kxlink.py")
# In the order of the target's protocol table; True: one file with a name given by the receiver.
PROTOCOLS = [("xmodem", True), ("xmodem-1k", True), ("ymodem", False), ("ymodem-g", False),
             ("telink", False), ("telink-1k", False), ("modem7", False), ("sealink", False),
             ("megalink", False), ("wxmodem", True)]


def events(path):
    out = []
    for line in open(path):
        p = line.split()
        if len(p) >= 3:
            out.append((p[1], bytes.fromhex("".join(p[3:]))))
    return out


def piece(wanted, data):
    out = b""
    head = bytes([wanted >> 8, wanted & 0xFF])
    while len(data) > 254:
        out += head + bytes([255]) + data[:254]
        data = data[254:]
        head = b"\0\0"
    return out + head + bytes([len(data) + 1]) + data


def seed(trace, me):
    """The peer's bytes as pieces, for the program that writes in direction me."""
    # Before the program's first byte only the peer's last read counts: the earlier ones are
    # repeats of a start character, lost to the program's flush as it starts.
    first = next((i for i, (d, _) in enumerate(trace) if d == me), len(trace))
    early = [i for i in range(first) if trace[i][0] != me]
    keep = early[-1] if early else -1
    trace = [e for i, e in enumerate(trace) if i >= first or i == keep]
    out, wrote, pending, wanted = b"", 0, b"", 0
    for d, data in trace:
        if d == me:
            if pending:
                out += piece(wanted, pending)
                pending, wrote = b"", 0
            wrote += len(data)
        else:
            if not pending:
                wanted = min(wrote, 0xFFFF)
            pending += data
    if pending:
        out += piece(wanted, pending)
    return out


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    kxfer = os.path.abspath(os.path.join(sys.argv[1], "tools", "kxfer"))
    out_dir = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "corpus", "xfer")
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp()
    src = os.path.join(work, "out.dat")
    open(src, "wb").write(bytes((i * 7) & 0xFF for i in range(1300)))
    for index, (name, single) in enumerate(PROTOCOLS):
        dst = tempfile.mkdtemp(dir=work)
        trace = os.path.join(work, name + ".trace")
        run = subprocess.run(["python3", LINK, "--timeout", "120", "--cwd-b", dst, "--trace", trace,
                              "--trace-all", "--", kxfer, "-q", "send", name, src, "--", kxfer,
                              "-q", "-o", "receive", name, "got.dat" if single else "."],
                             capture_output=True, text=True)
        if run.returncode != 0:
            raise SystemExit("%s: the recorded transfer failed: %s" % (name, run.stdout.strip()))
        t = events(trace)
        open(os.path.join(out_dir, "recv_" + name), "wb").write(bytes([index]) + seed(t, "B>A"))
        open(os.path.join(out_dir, "send_" + name), "wb").write(bytes([0x80 | index]) + seed(t, "A>B"))
        print(name, "recorded")


if __name__ == "__main__":
    main()
