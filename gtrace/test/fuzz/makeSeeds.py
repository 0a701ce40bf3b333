#!/usr/bin/env python3
"""Writes the seed corpus of gtraceDumpFuzz into corpus/.

Each seed is named NAME.RECORDS.bin, RECORDS being the number of records
the forward parse must read from it (the suite replays every seed and checks
that number).  The first byte selects the kind of dump (see gtraceDumpFuzz.cpp).
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")


def ring_header(kind, wrap):
    return b"@HEAD\n \0" + struct.pack("<IHBB", 0x80000, kind, wrap, 0)


def record(seq, n, fill):
    body = bytes([fill]) * (n * 64 - 12)
    return struct.pack("<IHH", seq, 0xCAFE, n) + body + struct.pack("<I", ~seq & 0xFFFFFFFF)


def slots(data):
    return [data[i:i + 64] for i in range(0, len(data), 64)]


def write(name, records, data):
    with open(os.path.join(OUT, "%s.%d.bin" % (name, records)), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    stream = record(0, 1, 1) + record(1, 2, 2) + record(3, 1, 3)
    write("continuous", 3, b"\x00" + ring_header(2, 1) + stream)

    # A circular file of 6 slots after 8 slots were written: seq 6 covers the
    # slots of seq 0 and the head of seq 1.
    s = slots(record(0, 1, 1) + record(1, 2, 2) + record(3, 1, 3) + record(4, 2, 4))
    new = slots(record(6, 2, 6))
    s[0], s[1] = new[0], new[1]
    write("circular", 3, b"\x02" + ring_header(2, 1) + b"".join(s))

    # A circular file of 4 slots whose newest record runs past its end.
    s = slots(record(0, 1, 1) + record(1, 2, 2) + b"\0" * 64)
    wrapping = slots(record(3, 2, 3))
    s[3], s[0] = wrapping[0], wrapping[1]
    write("circularWrapping", 2, b"\x02" + ring_header(2, 1) + b"".join(s))

    # An instant image of a wrap ring: five one-slot records, counter 5.
    body = b"".join(record(i, 1, i + 1) for i in range(5))
    tail = b"@TAIL\n \0" + struct.pack("<III", 5, 5, 0) + b"\0" * 12
    write("instantWrap", 5, b"\x04" + ring_header(1, 1) + body + tail)

    # The same image whose tail counter makes the window miss two records.
    tail = b"@TAIL\n \0" + struct.pack("<III", 3, 3, 0) + b"\0" * 12
    write("instantWindow", 3, b"\x04" + ring_header(1, 1) + body + tail)

    # A performance-count dump: four records, two of them used.
    perf = (struct.pack("<IIQ", 3, 0x08200001, 0) + struct.pack("<IIQ", 0, 0, 0) +
            struct.pack("<IIQ", 1, 0x08200002, 7) + struct.pack("<IIQ", 0, 0, 0))
    write("perfCount", 2, b"\x08" + ring_header(2, 0) + perf)

    write("codePath", 0, b"\x10" + ring_header(2, 0) + b"\0" * 64)
    write("empty", 0, b"")
    write("garbage", 0, b"\x00" + bytes((i * 37 + 11) & 0xFF for i in range(300)))


if __name__ == "__main__":
    main()
