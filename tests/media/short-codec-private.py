#!/usr/bin/env python3
"""Cuts the CodecPrivate of a Matroska track down to the given bytes, in
place: the element keeps its position and the freed room becomes an EBML Void
element, so no size or offset elsewhere in the file changes.

usage: short-codec-private.py FILE.mkv CODEC_ID HEXBYTES
  e.g. short-codec-private.py hevc.mkv V_MPEGH/ISO/HEVC 010203
"""
import sys

SEGMENT, TRACKS, TRACK_ENTRY = 0x18538067, 0x1654AE6B, 0xAE
CODEC_ID, CODEC_PRIVATE, VOID = 0x86, 0x63A2, 0xEC


def vint(data, pos, keep_marker):
    first = data[pos]
    length = 8 - first.bit_length() + 1
    value = first if keep_marker else first & (0xFF >> length)
    for b in data[pos + 1:pos + length]:
        value = value << 8 | b
    return value, pos + length


def elements(data, start, end):
    """(id, header start, payload start, payload end) of the children."""
    pos = start
    while pos < end:
        eid, p = vint(data, pos, True)
        size, p = vint(data, p, False)
        yield eid, pos, p, min(p + size, end)
        pos = p + size


def main(path, codec, new_hex):
    data = bytearray(open(path, "rb").read())
    new = bytes.fromhex(new_hex)
    for sid, _, s0, s1 in elements(data, 0, len(data)):
        if sid != SEGMENT:
            continue
        for tid, _, t0, t1 in elements(data, s0, s1):
            if tid != TRACKS:
                continue
            for eid, _, e0, e1 in elements(data, t0, t1):
                if eid != TRACK_ENTRY:
                    continue
                children = list(elements(data, e0, e1))
                if not any(c[0] == CODEC_ID and data[c[2]:c[3]] == codec.encode() for c in children):
                    continue
                for cid, h, p0, p1 in children:
                    if cid == CODEC_PRIVATE:
                        room = p1 - h
                        short = bytes([0x63, 0xA2, 0x80 | len(new)]) + new
                        void = room - len(short) - 9
                        assert len(new) < 127 and void >= 0
                        filler = bytes([VOID, 0x01]) + void.to_bytes(7, "big") + b"\x00" * void
                        data[h:p1] = short + filler
                        open(path, "wb").write(data)
                        return
    sys.exit("no CodecPrivate for " + codec)


if __name__ == "__main__":
    main(*sys.argv[1:])
