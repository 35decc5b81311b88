#!/usr/bin/env python3
"""Writes the seed corpus of the receive-path fuzz target (fuzz/recv_corpus).

Each seed is a sequence of records in the target's input format (see
recv_fuzz_one.cpp): frames and host requests against fuzz/recv_proto. The
tables below must stay in the order of the target's own tables.
"""
import os
import struct

IDS = [0x110, 0x120, 0x130, 0x150, 0x180, 0x190, 0x180001A0, 0x1B0, 0x1C0,
       0x180001D0, 0x1E0, 0x1F0, 0x210, 0x280, 0x7FF, 0x0]
ADDRESSES = [0, 1, 10, 13, 20, 21, 30, 40, 41, 50, 53, 60, 61, 70, 80, 82,
             90, 100, 109, 120, 126, 140, 149, 160, 162, 200, 1092, 1100, 1200, 1204]
AREAS = ["CDATA", "CTRL", "CTRLB", "LAMP", "CSID", "CSBYTE", "CSLEN", "RFLAG",
         "EFLAG", "SFLAG", "cdata", "NOSUCH"]
TYPES = "WXBDwQ"

REMOTE, EXTENDED = 0x01, 0x02


def frame(ident, data=b"", length=None, flags=0):
    """A frame on one of the file's identifiers, or on a raw one."""
    out = bytes([0])
    if ident in IDS:
        out += bytes([IDS.index(ident)])
    else:
        out += bytes([0x80]) + struct.pack("<I", ident)
    data = bytes(data)[:8]
    out += bytes([flags, len(data) if length is None else length])
    return out + data.ljust(8, b"\0")


def request(area, type_, address, direction, words=(), bit=255, station=0):
    out = bytes([5, AREAS.index(area), TYPES.index(type_)])
    if address in ADDRESSES:
        out += bytes([ADDRESSES.index(address)])
    else:
        out += bytes([0x80]) + struct.pack("<H", address)
    out += bytes([bit, station, direction, len(words)])
    return out + b"".join(struct.pack("<H", w) for w in words)


def raw_request(address64, direction, words=()):
    out = bytes([7]) + struct.pack("<Q", address64) + bytes([direction, len(words)])
    return out + b"".join(struct.pack("<H", w) for w in words)


def read(address, count=1, type_="W", bit=255):
    return request("CDATA", type_, address, 0, [0] * count, bit=bit)


def write(address, words, type_="W", bit=255):
    return request("CDATA", type_, address, 1, words, bit=bit)


def seq_frames(ident, payload, flags=0):
    """Sequence-numbered transfer: each frame starts with its number from 1."""
    out = b""
    for n, i in enumerate(range(0, len(payload), 7), start=1):
        out += frame(ident, bytes([n & 0xFF]) + payload[i:i + 7], flags=flags)
    return out


def head_frames(ident, head, payload, flags=0):
    """Header-matched transfer: the first frame begins with the header."""
    body = head + payload
    return b"".join(frame(ident, body[i:i + 8], flags=flags) for i in range(0, len(body), 8))


SEEDS = {
    "single_reads": frame(0x110, b"\x43\x00\x60\x00\x34\x12\x00\x00") + read(0) + read(10, 4)
    + frame(0x120, bytes(range(8))) + read(10, 4) + read(20, 2, "X", 0) + frame(0x130, b"\xff" * 8)
    + read(21, 1, "X", 5) + read(1100),
    "remote_frames": frame(0x110, b"", flags=REMOTE) + read(0) + frame(0x180, b"\x01\x02", flags=REMOTE)
    + frame(0x190, b"\x11\x22\x33\x44\x55\x66", 6) + read(80, 3) + frame(0x190, b"", flags=REMOTE)
    + read(82) + frame(0x180001A0, b"\x01" * 8, flags=EXTENDED) + read(90, 4)
    + frame(0x180001A0, b"", flags=EXTENDED | REMOTE),
    "slave_answers": write(70, [0xBEEF]) + frame(0x180, b"\x01") + frame(0x180, b"", flags=REMOTE)
    + write(70, [0x1234]) + frame(0x180, b"\x02\x03", 2),
    "seq_transfer": read(100, 10) + seq_frames(0x1B0, bytes(range(20))) + read(100, 10)
    + seq_frames(0x1B0, bytes(range(14))) + frame(0x1B0, b"\x01\xaa") + frame(0x1B0, b"\x05\xbb")
    + read(109) + frame(0x1B0, b"\x01" + bytes(range(7))) + frame(0x1B0, bytes(range(8))) + read(1200, 5),
    "head_transfer": read(120, 7) + head_frames(0x1C0, b"\x43\x10", bytes(range(14))) + read(120, 7)
    + head_frames(0x1C0, b"\x43\x11", bytes(range(14))) + frame(0x1C0, b"\x43\x10\x01", 3) + read(126),
    "slave_transfer": head_frames(0x180001D0, b"\xaa\x55", bytes(range(22)), flags=EXTENDED) + read(140, 10)
    + head_frames(0x180001D0, b"\xaa\x55", bytes(range(22)), flags=EXTENDED | REMOTE),
    "long_transfer": seq_frames(0x1F0, bytes(i & 0xFF for i in range(1785))) + read(200, 63)
    + request("CDATA", "W", 1092, 0, [0] * 63),
    "writes": write(30, [0x1111]) + write(40, [1, 2]) + frame(0x150, b"\x60\x01\x20\x00\x00\x00\x00\x00")
    + read(40, 2) + request("CTRLB", "X", 3, 1, [1]) + write(50, [1, 2, 3, 4]) + write(50, [5, 6, 7, 8])
    + request("CTRLB", "X", 4, 1, [1]) + write(60, [1] * 20, "X", 0) + request("CTRLB", "X", 4, 1, [0])
    + write(61, [1], "X", 2) + write(160, [9, 8, 7]) + frame(0x1E0, b"\x01\x02") + write(162, [1]),
    "every_area": b"".join(
        request(a, t, addr, d, w)
        for a, t, addr, d, w in [
            ("CTRL", "W", 0, 1, [0x1234]), ("CTRL", "W", 0, 0, [0]), ("CTRL", "X", 0, 1, [1]),
            ("CTRL", "X", 0, 0, [0]), ("CTRLB", "X", 3, 1, [9]), ("CTRLB", "X", 3, 0, [0]),
            ("LAMP", "X", 5, 1, [1]), ("LAMP", "X", 0, 0, [0, 0, 0]), ("CSID", "B", 0, 1, [0x81, 1, 0, 0]),
            ("CSBYTE", "B", 0, 1, [0x11, 0x22]), ("CSLEN", "B", 0, 1, [2]), ("RFLAG", "B", 0, 1, [0]),
            ("EFLAG", "B", 0, 1, [1]), ("SFLAG", "B", 0, 1, [1]), ("SFLAG", "B", 0, 0, [0]),
            ("CSID", "B", 0, 0, [0, 0, 0, 0]), ("CSBYTE", "B", 0, 0, [0] * 8), ("NOSUCH", "W", 0, 0, [0]),
            ("cdata", "W", 0, 0, [0]), ("CDATA", "Q", 0, 0, [0]), ("CDATA", "D", 0, 0, [0, 0]),
        ]),
    "matched_answers": frame(0x110, b"\x4b\x41\x60\x00\x34\x12") + read(1300) + read(0)
    + frame(0x110, b"\x80\x41\x60\x00\x00\x00\x02\x06") + read(1300) + frame(0x110, b"\x4b\x64\x60\x00")
    + frame(0x110, b"\x4b", 1) + frame(0x110, b"", flags=REMOTE) + read(1300)
    + frame(0x150, b"\x60\x40\x60\x00\x00\x00\x00\x00") + write(1310, [5]) + write(40, [1, 2])
    + frame(0x150, b"\x80\x40\x60\x00\x00\x00\x02\x06") + write(1310, [6])
    + frame(0x120001A5, bytes(range(8)), flags=EXTENDED) + read(1320, 4) + read(90, 4)
    + frame(0x120001A5, b"", flags=EXTENDED | REMOTE) + write(1330, [0x1234]) + write(1331, [1, 0, 1], "X", 0)
    + write(1330, [0x5678]),
    "odd_frames": frame(0x110, bytes(8), 0) + frame(0x110, bytes(8), 9) + frame(0x110, bytes(8), 255)
    + frame(0x12345678, b"\x01", flags=EXTENDED) + frame(0xFFFFFFFF, b"\x02") + frame(0x1B0, b"\x00" * 8)
    + frame(0x1B0, b"\xff" * 8) + frame(0x0, b"") + read(0) + raw_request(0xFFFFFFFFFFFFFFFF, 0, [0])
    + raw_request(0x0000000A00630057 | (0xFF << 16), 0, [0, 0]) + raw_request(0, 1, []),
}


def main():
    out_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "recv_corpus")
    os.makedirs(out_dir, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
