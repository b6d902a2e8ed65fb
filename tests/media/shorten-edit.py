#!/usr/bin/env python3
"""Ends every edit of an MP4 file early, in place: the duration of the last
entry of each track's edit list (moov/trak/edts/elst, in the movie's time
scale from mvhd) loses the given number of seconds. Nothing else changes
size, so no offset in the file moves.

usage: shorten-edit.py FILE.mp4 SECONDS
"""
import struct
import sys

CONTAINERS = {b"moov", b"trak", b"edts"}


def boxes(data, start, end):
    """(type, payload start, payload end) of the boxes in data[start:end]."""
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        head = 8
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
            head = 16
        elif size == 0:
            size = end - pos
        yield kind, pos + head, pos + size
        pos += size


def main():
    path, seconds = sys.argv[1], float(sys.argv[2])
    data = bytearray(open(path, "rb").read())
    timescale = None
    edits = []

    def walk(start, end):
        nonlocal timescale
        for kind, p, e in boxes(data, start, end):
            if kind in CONTAINERS:
                walk(p, e)
            elif kind == b"mvhd":
                version = data[p]
                timescale = struct.unpack(">I", data[p + (20 if version else 12):][:4])[0]
            elif kind == b"elst":
                edits.append(p)

    walk(0, len(data))
    if not timescale or not edits:
        sys.exit(f"{path}: no movie time scale or no edit list")
    cut = round(seconds * timescale)
    for p in edits:
        version = data[p]
        count = struct.unpack(">I", data[p + 4:p + 8])[0]
        if count < 1:
            continue
        entry = p + 8 + (count - 1) * (20 if version else 12)
        fmt = ">Q" if version else ">I"
        size = struct.calcsize(fmt)
        duration = struct.unpack(fmt, data[entry:entry + size])[0]
        if duration <= cut:
            sys.exit(f"{path}: an edit of {duration} is not longer than {cut}")
        data[entry:entry + size] = struct.pack(fmt, duration - cut)
    open(path, "wb").write(data)


if __name__ == "__main__":
    main()
