#!/usr/bin/env python3
"""Rewrites the default duration (EBML ID 0x23E383) of the one video track of
a Matroska file made by ffmpeg to the nanoseconds given, in place of the
value ffmpeg wrote (same length, so no size around it changes).

usage: round-duration.py IN NANOSECONDS OUT"""
import sys

src, ns, dst = sys.argv[1], int(sys.argv[2]), sys.argv[3]
data = bytearray(open(src, "rb").read())
tag = bytes([0x23, 0xE3, 0x83])
at = data.find(tag)
if at < 0 or data.find(tag, at + 1) >= 0:
    sys.exit("round-duration.py: expected one default duration in " + src)
size_byte = data[at + 3]
if size_byte & 0xF0 != 0x80:
    sys.exit("round-duration.py: unexpected size coding")
length = size_byte & 0x0F
if ns >= 1 << (8 * length):
    sys.exit("round-duration.py: value does not fit")
data[at + 4 : at + 4 + length] = ns.to_bytes(length, "big")
open(dst, "wb").write(data)
