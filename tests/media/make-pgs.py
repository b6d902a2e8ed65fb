#!/usr/bin/env python3
"""Writes a PGS (Blu-ray presentation graphics) subtitle stream as a .sup
file: a sequence of segments, each "PG", a 90 kHz presentation and decoding
time (32 bits each), a type byte and a 16-bit length, then its body:

  0x16 PCS  presentation composition: video size, frame rate, composition
            number and state, palette update flag and id, then for each shown
            object its object id, window id, crop flag and position
  0x17 WDS  window definition: id, x, y, width, height per window
  0x14 PDS  palette definition: id, version, then (index, Y, Cr, Cb, alpha)
  0x15 ODS  object definition: id, version, sequence flags (0x80 first,
            0x40 last), a 24-bit length of the data that follows (width and
            height included), width, height, run-length coded pixels; an
            object larger than one segment continues in further ODS that
            carry only data
  0x80 END  end of the display set

One display set (PCS, WDS, PDS, ODS..., END) shows a picture until the next
one; a PCS listing no objects clears the screen. Pixels are palette indexes,
coded per line as: a non-zero byte for one pixel of that colour; 0x00 then
00LLLLLL (L zeros), 01LLLLLL LLLLLLLL (L zeros), 10LLLLLL CCCCCCCC (L pixels
of colour C), 11LLLLLL LLLLLLLL CCCCCCCC (L pixels of colour C); 0x00 0x00
ends the line. Palette colours are BT.709 studio-range Y, Cr, Cb.

Everything is generated from fixed rules, so the output is the same on every
machine.

usage: make-pgs.py OUT.sup            the test stream (1920x1080, see EVENTS)
       make-pgs.py --full OUT.sup     one full-screen 1920x1080 picture at 0 s
                                      and a clear at 10 s (benchmark input)
       make-pgs.py --small OUT.sup    three small pictures and a clear within
                                      1.2 s (a fuzz seed of a few hundred bytes)
"""
import struct
import sys

WIDTH, HEIGHT = 1920, 1080
SEGMENT_DATA = 0xFFFF - 11  # room for ODS data in one segment after its header


def rgb_to_ycrcb(r, g, b):
    """BT.709, studio range, rounded."""
    kr, kb = 0.2126, 0.0722
    yf = kr * r + (1 - kr - kb) * g + kb * b
    cb = (b - yf) / (2 * (1 - kb))
    cr = (r - yf) / (2 * (1 - kr))
    y = round(16 + 219 * yf / 255)
    return y, round(128 + 224 * cr / 255), round(128 + 224 * cb / 255)


def segment(kind, pts, body):
    return b"PG" + struct.pack(">IIBH", pts, 0, kind, len(body)) + body


def pcs(number, state, objects, palette_id=0):
    """objects: (object id, window id, x, y)."""
    body = struct.pack(">HHBHBBBB", WIDTH, HEIGHT, 0x10, number, state, 0, palette_id, len(objects))
    for oid, wid, x, y in objects:
        body += struct.pack(">HBBHH", oid, wid, 0, x, y)
    return body


def wds(windows):
    body = bytes([len(windows)])
    for wid, x, y, w, h in windows:
        body += struct.pack(">BHHHH", wid, x, y, w, h)
    return body


def pds(palette_id, version, colours):
    """colours: index -> (r, g, b, alpha)."""
    body = bytes([palette_id, version])
    for index in sorted(colours):
        r, g, b, a = colours[index]
        y, cr, cb = rgb_to_ycrcb(r, g, b)
        body += bytes([index, y, cr, cb, a])
    return body


def rle_line(row):
    out, x = bytearray(), 0
    while x < len(row):
        c, n = row[x], 1
        while x + n < len(row) and row[x + n] == c and n < 16383:
            n += 1
        if c != 0 and n < 3:
            out += bytes([c]) * n
        elif c == 0:
            out += bytes([0, n]) if n < 64 else bytes([0, 0x40 | n >> 8, n & 255])
        else:
            out += bytes([0, 0x80 | n, c]) if n < 64 else bytes([0, 0xC0 | n >> 8, n & 255, c])
        x += n
    return bytes(out) + b"\x00\x00"


def ods(pts, oid, rows):
    """The object as one or more ODS segments."""
    w, h = len(rows[0]), len(rows)
    data = struct.pack(">HH", w, h) + b"".join(rle_line(r) for r in rows)
    out, at = b"", 0
    while True:
        chunk = data[at:at + SEGMENT_DATA]
        first, last = at == 0, at + len(chunk) >= len(data)
        flags = (0x80 if first else 0) | (0x40 if last else 0)
        head = struct.pack(">HBB", oid, 0, flags)
        if first:
            head += struct.pack(">I", len(data))[1:]
        out += segment(0x15, pts, head + chunk)
        at += len(chunk)
        if last:
            return out


def display_set(number, ms, objects, colours):
    """objects: (object id, x, y, rows); one window per object. A set with
    objects starts a new epoch; a clearing set is a normal update."""
    pts = ms * 90
    state = 0x80 if objects else 0x00
    out = segment(0x16, pts, pcs(number, state, [(oid, k, x, y) for k, (oid, x, y, _) in enumerate(objects)]))
    out += segment(0x17, pts, wds([(k, x, y, len(rows[0]), len(rows)) for k, (_, x, y, rows) in enumerate(objects)]))
    if colours:
        out += segment(0x14, pts, pds(0, 0, colours))
    for oid, _, _, rows in objects:
        out += ods(pts, oid, rows)
    return out + segment(0x80, pts, b"")


def framed(w, h, fill, frame, bars, period):
    """A box of colour `fill` with a 3-pixel frame and vertical bars every
    `period` pixels over its middle half."""
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            if x < 3 or y < 3 or x >= w - 3 or y >= h - 3:
                row.append(frame)
            elif h // 4 <= y < h - h // 4 and (x // period) % 3 == 0:
                row.append(bars)
            else:
                row.append(fill)
        rows.append(row)
    return rows


def ramp(w, h):
    """Indexes 16..79 across the width (an alpha ramp in the palette), with
    transparent (0) holes in a checker of 20-pixel cells on the lower half."""
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            hole = y >= h // 2 and (x // 20 + y // 20) % 2 == 0
            row.append(0 if hole else 16 + x * 64 // w)
        rows.append(row)
    return rows


# Palette: 0 transparent, 1 opaque white, 2 opaque black, 3 half-transparent
# yellow, 4 opaque blue, 5 opaque red, 16..79 a green whose alpha rises from
# 0 to 252 in steps of 4.
COLOURS = {0: (0, 0, 0, 0), 1: (235, 235, 235, 255), 2: (16, 16, 16, 255), 3: (230, 200, 40, 128),
           4: (40, 60, 200, 255), 5: (200, 40, 40, 255)}
COLOURS.update({16 + k: (40, 200, 80, 4 * k) for k in range(64)})

# (start ms, objects as (id, x, y, rows)); an empty list clears the screen.
EVENTS = [
    (500, [(0, 660, 900, framed(600, 100, 1, 2, 3, 6))]),
    (1500, []),
    (2000, [(0, 200, 60, framed(400, 80, 4, 1, 5, 9)), (1, 1100, 940, framed(500, 90, 1, 2, 5, 4))]),
    (3000, [(0, 640, 820, ramp(640, 160))]),
    (4000, []),
]


def full_screen():
    """1920x1080 of horizontal bands and vertical stripes, every pixel
    opaque: a worst case for the compositor's copy."""
    rows = []
    for y in range(HEIGHT):
        band = 1 + (y // 60) % 5
        rows.append([band if (x // 24) % 2 == 0 else 16 + 63 for x in range(WIDTH)])
    return [(500, [(0, 0, 0, rows)]), (10000, [])]


def small():
    """A framed box, then two pictures (one an alpha ramp with holes), then
    a clear: every kind of event, in a few hundred bytes."""
    return [(100, [(0, 900, 1000, framed(48, 16, 1, 2, 3, 6))]),
            (600, [(0, 100, 60, framed(32, 12, 4, 1, 5, 9)), (1, 1500, 900, ramp(40, 24))]),
            (1200, [])]


def main(argv):
    events = EVENTS
    if argv and argv[0] == "--full":
        events, argv = full_screen(), argv[1:]
    elif argv and argv[0] == "--small":
        events, argv = small(), argv[1:]
    out = b""
    for number, (ms, objects) in enumerate(events):
        out += display_set(number, ms, objects, COLOURS)
    with open(argv[0], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1:])
