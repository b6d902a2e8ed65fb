#!/usr/bin/env python3
"""Adds HDR10+ metadata (SMPTE ST 2094-40, in an ITU-T T.35 SEI message) to
every picture of a raw HEVC stream in start-code form, each picture's scene
brighter than the one before, so that the metadata changes from picture to
picture. Debian's x265 is built without HDR10+, so the SEI is written here.

usage: hdr10plus.py IN.hevc OUT.hevc
Every picture must be one slice (x265 writes one unless told otherwise)."""
import sys


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, width):
        for i in range(width - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def bytes(self):
        assert len(self.bits) % 8 == 0
        return bytes(int("".join(map(str, self.bits[i:i + 8])), 2) for i in range(0, len(self.bits), 8))


def t35(n):
    """The T.35 payload of picture n: one window, a scene whose brightest
    pixels (maxscl, in units of 1/100000 of 10000 cd/m2) grow with n."""
    b = Bits()
    b.put(0xB5, 8)      # country code: United States
    b.put(0x003C, 16)   # terminal provider code
    b.put(0x0001, 16)   # terminal provider oriented code
    b.put(4, 8)         # application identifier: ST 2094-40
    b.put(1, 8)         # application version
    b.put(1, 2)         # one window
    b.put(400, 27)      # targeted system display maximum luminance, cd/m2
    b.put(0, 1)         # no targeted display actual peak luminance
    for scale in (1, 1, 1):
        b.put((5000 + 20000 * n) * scale, 17)   # maxscl R, G, B
    b.put(1000 + 3000 * n, 17)                  # average maxrgb
    percentiles = [(1, 100), (5, 200), (10, 400), (25, 800), (50, 1500), (75, 3000), (90, 5000 + 5000 * n),
                   (95, 8000 + 8000 * n), (99, 10000 + 10000 * n)]
    b.put(len(percentiles), 4)
    for pct, value in percentiles:
        b.put(pct, 7)
        b.put(value, 17)
    b.put(10, 10)       # fraction of bright pixels, 1/1000
    b.put(0, 1)         # no mastering display actual peak luminance
    b.put(1, 1)         # tone mapping: a knee and a Bezier curve
    b.put(150, 12)
    b.put(300, 12)
    anchors = [102, 205, 307, 410, 512, 614, 717, 819, 922]
    b.put(len(anchors), 4)
    for a in anchors:
        b.put(a, 10)
    b.put(0, 1)         # no colour saturation mapping
    while len(b.bits) % 8:
        b.put(0, 1)
    return b.bytes()


def escape(rbsp):
    out, zeros = bytearray(), 0
    for byte in rbsp:
        if zeros >= 2 and byte <= 3:
            out.append(3)
            zeros = 0
        out.append(byte)
        zeros = zeros + 1 if byte == 0 else 0
    return bytes(out)


def sei(n):
    payload = t35(n)
    body = bytearray([4])               # payload type: user data registered by T.35
    size = len(payload)
    while size >= 255:
        body.append(255)
        size -= 255
    body.append(size)
    body += payload
    body.append(0x80)                   # rbsp trailing bits
    return b"\x00\x00\x00\x01" + bytes([39 << 1, 1]) + escape(bytes(body))


def nal_units(data):
    starts = []
    i = 0
    while True:
        i = data.find(b"\x00\x00\x01", i)
        if i < 0:
            break
        starts.append(i + 3)
        i += 3
    for k, s in enumerate(starts):
        end = starts[k + 1] - 3 if k + 1 < len(starts) else len(data)
        while end > s and data[end - 1] == 0:
            end -= 1
        yield data[s:end]


def main():
    data = open(sys.argv[1], "rb").read()
    out = bytearray()
    picture = 0
    for nal in nal_units(data):
        kind = (nal[0] >> 1) & 0x3F
        if kind < 32 and nal[2] & 0x80:   # a picture's first slice
            out += sei(picture)
            picture += 1
        out += b"\x00\x00\x00\x01" + nal
    open(sys.argv[2], "wb").write(out)


main()
