#!/usr/bin/env python3
"""Rewrites an MPEG-4 part 2 AVI the way DivX 5 stored B-frames ("packed
bitstream"): a reference frame followed in decoding order by a B-frame shares
one chunk with it, the chunk after carries a not-coded VOP (N-VOP) in the
B-frame's place. The input is an AVI with one MPEG-4 video stream and at most one B-frame
between references (ffmpeg -c:v mpeg4 -bf 1); headers are copied as they are,
the movi list and the idx1 index are written anew.

usage: pack-bframes.py IN.avi OUT.avi
"""
import struct
import sys

VOP = b"\x00\x00\x01\xb6"
AVIIF_KEYFRAME = 0x10


def chunks(data, start, end):
    """(fourcc, payload offset, size) of the RIFF chunks in data[start:end]."""
    while start + 8 <= end:
        fourcc = data[start:start + 4]
        size = struct.unpack_from("<I", data, start + 4)[0]
        yield fourcc, start + 8, size
        start += 8 + size + (size & 1)


class Bits:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def read(self, n):
        v = 0
        for _ in range(n):
            v = v << 1 | (self.data[self.pos >> 3] >> (7 - (self.pos & 7))) & 1
            self.pos += 1
        return v


def time_increment_bits(stream):
    """Width of vop_time_increment, from the first video object layer header."""
    i = 0
    while True:
        i = stream.index(b"\x00\x00\x01", i)
        if 0x20 <= stream[i + 3] <= 0x2F:
            break
        i += 3
    b = Bits(stream[i + 4:])
    b.read(1 + 8)  # random_accessible_vol, video_object_type_indication
    if b.read(1):  # is_object_layer_identifier
        b.read(4 + 3)
    if b.read(4) == 15:  # aspect_ratio_info: extended PAR
        b.read(16)
    if b.read(1):  # vol_control_parameters
        b.read(2 + 1)
        if b.read(1):  # vbv_parameters
            b.read(79)
    b.read(2 + 1)  # video_object_layer_shape (rectangular), marker
    resolution = b.read(16)
    return max(1, (resolution - 1).bit_length())


def vop_type(frame):
    return frame[frame.index(VOP) + 4] >> 6  # 0 I, 1 P, 2 B


def not_coded_vop(frame, tib):
    """A P-VOP header with vop_coded 0 and the timing of the given frame: the
    decoder shows the held reference frame again in this chunk's slot."""
    b = Bits(frame[frame.index(VOP) + 4:])
    b.read(2)
    modulo = 0
    while b.read(1):
        modulo += 1
    b.read(1)
    increment = b.read(tib)
    bits = "01" + "1" * modulo + "0" + "1" + format(increment, "0%db" % tib) + "1" + "0"
    bits += "0" + "1" * (7 - len(bits) % 8)  # stuffing up to the byte boundary
    return VOP + int(bits, 2).to_bytes(len(bits) // 8, "big")


def main(src, dst):
    data = open(src, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"AVI "
    head, frames, keys = [], [], []
    for fourcc, off, size in chunks(data, 12, len(data)):
        if fourcc == b"LIST" and data[off:off + 4] == b"movi":
            for cid, coff, csize in chunks(data, off + 4, off + size):
                if cid == b"00dc":
                    frames.append(data[coff:coff + csize])
        elif fourcc == b"idx1":
            for e in range(0, size, 16):
                cid, flags = struct.unpack_from("<4sI", data, off + e)
                if cid == b"00dc":
                    keys.append(bool(flags & AVIIF_KEYFRAME))
        else:
            head.append(data[off - 8:off + size + (size & 1)])
    assert len(keys) == len(frames)
    tib = time_increment_bits(frames[0])

    packed, i = [], 0
    while i < len(frames):
        if vop_type(frames[i]) != 2 and i + 1 < len(frames) and vop_type(frames[i + 1]) == 2:
            assert i + 2 >= len(frames) or vop_type(frames[i + 2]) != 2, "one B-frame per reference only"
            packed.append(frames[i] + frames[i + 1])
            packed.append(not_coded_vop(frames[i], tib))
            i += 2
        else:
            packed.append(frames[i])
            i += 1

    movi, index = bytearray(b"movi"), bytearray()
    for chunk, key in zip(packed, keys):
        index += struct.pack("<4sIII", b"00dc", AVIIF_KEYFRAME if key else 0, len(movi), len(chunk))
        movi += struct.pack("<4sI", b"00dc", len(chunk)) + chunk + b"\x00" * (len(chunk) & 1)
    body = b"AVI " + b"".join(head)
    body += struct.pack("<4sI", b"LIST", len(movi)) + movi
    body += struct.pack("<4sI", b"idx1", len(index)) + index
    with open(dst, "wb") as f:
        f.write(struct.pack("<4sI", b"RIFF", len(body)) + body)


if __name__ == "__main__":
    main(*sys.argv[1:])
