#!/usr/bin/env python3
"""Gives every fragment of one track of a fragmented MP4 its own sample-group
boxes, as packagers write them for AAC: an sgpd of grouping type "roll"
(roll distance -1) and an sbgp that puts all the fragment's samples in it.
FFmpeg's mov muxer writes these boxes only into the moov's sample table (for
AAC and Opus), never into a traf.

    sample-groups.py IN OUT TRACK_ID

IN must be written with -movflags +frag_keyframe+empty_moov+default_base_moof
(+skip_trailer): the trun data offsets are then relative to their moof, so
growing a moof only moves them by what it grew, and no mfra or tfhd base
offset points into the file.
"""
import struct
import sys


def boxes(data, start, end):
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack_from(">I4s", data, at)
        if size < 8:
            raise SystemExit(f"sample-groups: box of size {size} at {at}")
        yield at, size, kind
        at += size


def full_box(kind, version, payload):
    return struct.pack(">I4sI", 12 + len(payload), kind, version << 24) + payload


def groups(samples):
    sgpd = full_box(b"sgpd", 1, b"roll" + struct.pack(">IIh", 2, 1, -1))
    # 0x10001: the first entry of the fragment's own sgpd.
    sbgp = full_box(b"sbgp", 0, b"roll" + struct.pack(">III", 1, samples, 0x10001))
    return sgpd + sbgp


def main():
    src, dst, track = sys.argv[1], sys.argv[2], int(sys.argv[3])
    data = open(src, "rb").read()
    out = bytearray()
    grown = 0
    for at, size, kind in boxes(data, 0, len(data)):
        if kind == b"mfra":
            raise SystemExit("sample-groups: an mfra would point past the grown moofs (use +skip_trailer)")
        if kind != b"moof":
            out += data[at:at + size]
            continue
        body = bytearray()
        added = 0
        for t_at, t_size, t_kind in boxes(data, at + 8, at + size):
            box = bytearray(data[t_at:t_at + t_size])
            if t_kind == b"traf":
                track_id = samples = None
                for i_at, i_size, i_kind in boxes(data, t_at + 8, t_at + t_size):
                    if i_kind == b"tfhd":
                        if data[i_at + 11] & 1:
                            raise SystemExit("sample-groups: tfhd with a base data offset (use +default_base_moof)")
                        track_id = struct.unpack_from(">I", data, i_at + 12)[0]
                    if i_kind == b"trun":
                        samples = (samples or 0) + struct.unpack_from(">I", data, i_at + 12)[0]
                if track_id == track and samples:
                    extra = groups(samples)
                    box += extra
                    struct.pack_into(">I", box, 0, len(box))
                    added += len(extra)
            body += box
        moof = bytearray(struct.pack(">I4s", 8 + len(body), b"moof")) + body
        # Every trun's data offset (from the moof's start) moves by what the moof grew.
        for t_at, t_size, t_kind in boxes(moof, 8, len(moof)):
            if t_kind != b"traf":
                continue
            for i_at, i_size, i_kind in boxes(moof, t_at + 8, t_at + t_size):
                if i_kind == b"trun" and moof[i_at + 11] & 1:
                    offset = struct.unpack_from(">i", moof, i_at + 16)[0]
                    struct.pack_into(">i", moof, i_at + 16, offset + added)
        out += moof
        grown += added
    if not grown:
        raise SystemExit(f"sample-groups: no fragment of track {track}")
    open(dst, "wb").write(out)


main()
