#!/usr/bin/env python3
"""Writes a small VobSub pair (NAME.idx, NAME.sub): DVD subtitle pictures of
2-bit pixels, run-length coded, each in one 2048-byte MPEG-2 program stream
pack (private stream 1, substream 0x20), indexed by the .idx text file. The
pictures are generated (framed boxes with a bar pattern that differs per
event), so the result is the same on every machine.

usage: make-vobsub.py NAME
"""
import struct
import sys

# (start ms, end ms, x, y, width, height) on a 720x480 DVD frame
EVENTS = [
    (500, 1500, 200, 380, 320, 40),
    (1800, 2600, 240, 400, 240, 30),
    (3000, 3800, 120, 360, 480, 60),
]
PALETTE = ["000000", "f0f0f0", "202020", "e0c020"] + ["808080"] * 12
PACK = 2048


def picture(index, w, h):
    """Pixel values 0 (background), 1 (box), 2 (outline), 3 (bars)."""
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            if x < 2 or y < 2 or x >= w - 2 or y >= h - 2:
                row.append(2)
            elif h // 4 <= y < h - h // 4 and (x // (4 + index)) % 3 == 0:
                row.append(3)
            else:
                row.append(1)
        rows.append(row)
    return rows


def rle_line(row):
    """One line as nibbles: runs of up to 255 pixels, the line padded to a
    whole byte."""
    nibbles, x = [], 0
    while x < len(row):
        colour, n = row[x], 1
        while x + n < len(row) and row[x + n] == colour and n < 255:
            n += 1
        v = n << 2 | colour
        width = 1 if n < 4 else 2 if n < 16 else 3 if n < 64 else 4
        nibbles += [(v >> (4 * k)) & 15 for k in reversed(range(width))]
        x += n
    if len(nibbles) % 2:
        nibbles.append(0)
    return bytes(nibbles[i] << 4 | nibbles[i + 1] for i in range(0, len(nibbles), 2))


def spu(index, start, end, x, y, w, h):
    rows = picture(index, w, h)
    top = b"".join(rle_line(r) for r in rows[0::2])
    bottom = b"".join(rle_line(r) for r in rows[1::2])
    top_at, bottom_at = 4, 4 + len(top)
    control_at = bottom_at + len(bottom)
    show = bytes([0x03, 0x32, 0x10, 0x04, 0xFF, 0xF0, 0x05])  # colours 3..0, alpha 3..0
    show += bytes([x >> 4, (x & 15) << 4 | (x + w - 1) >> 8, (x + w - 1) & 255])
    show += bytes([y >> 4, (y & 15) << 4 | (y + h - 1) >> 8, (y + h - 1) & 255])
    show += bytes([0x06]) + struct.pack(">HH", top_at, bottom_at) + bytes([0x01, 0xFF])
    stop_at = control_at + 4 + len(show)
    delay = round((end - start) * 90 / 1024)  # units of 1024 / 90000 s
    data = struct.pack(">HH", 0, stop_at) + show + struct.pack(">HH", delay, stop_at) + bytes([0x02, 0xFF])
    body = top + bottom + data
    return struct.pack(">HH", 4 + len(body), control_at) + body


def pes_pts(pts):
    return bytes([0x21 | (pts >> 29) & 0x0E, (pts >> 22) & 0xFF, 0x01 | (pts >> 14) & 0xFE,
                  (pts >> 7) & 0xFF, 0x01 | (pts << 1) & 0xFE])


def pack(payload, pts):
    header = b"\x00\x00\x01\xba\x44\x00\x04\x00\x04\x01\x01\x89\xc3\xf8"
    pes = b"\x81\x80\x05" + pes_pts(pts) + b"\x20" + payload
    out = header + b"\x00\x00\x01\xbd" + struct.pack(">H", len(pes)) + pes
    pad = PACK - len(out) - 6
    assert pad >= 0, "one pack per picture"
    return out + b"\x00\x00\x01\xbe" + struct.pack(">H", pad) + b"\xff" * pad


def main(name):
    sub, idx = bytearray(), []
    for i, (start, end, x, y, w, h) in enumerate(EVENTS):
        ms = start
        stamp = "%02d:%02d:%02d:%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)
        idx.append("timestamp: %s, filepos: %09x" % (stamp, len(sub)))
        sub += pack(spu(i, start, end, x, y, w, h), start * 90)
    with open(name + ".sub", "wb") as f:
        f.write(sub)
    with open(name + ".idx", "w") as f:
        f.write("# VobSub index file, v7 (do not modify this line!)\n")
        f.write("size: 720x480\n")
        f.write("palette: %s\n" % ", ".join(PALETTE))
        f.write("langidx: 0\n")
        f.write("id: en, index: 0\n")
        f.write("\n".join(idx) + "\n")


if __name__ == "__main__":
    main(*sys.argv[1:])
