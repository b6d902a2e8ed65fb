#!/usr/bin/env python3
"""Gives a raw AC-3 or E-AC-3 stream compression words, as a Dolby encoder
writes them: FFmpeg's encoder writes none (no "compr", no "dynrng"), so its
streams sound the same in every dynamic range mode.

    ac3-drc.py IN.ac3 SOURCE.f32 CHANNELS OUT.ac3

SOURCE.f32 is the sound the stream was encoded from (raw 32-bit float,
interleaved, CHANNELS channels at 48 kHz). For each frame of 1536
samples its level L (RMS over every channel, dBFS) gives the words:

  heavy compression ("compr", the BSI's RF-mode gain): -0.75 dB per dB above
  -30 dBFS;
  line mode ("dynrng" of the frame's first block, which holds for its six
  blocks; AC-3 only): -0.5 dB per dB above -24 dBFS, at most -24 dB.

The words are quantised as the formats code them (compr: 4-bit exponent and
4-bit mantissa, 6.02 dB steps; dynrng: 3 and 5 bits). Each frame grows by 128
bytes (E-AC-3's frmsiz) or to the next bit rate's size (AC-3's frmsizecod)
so that the inserted bits fit, and both CRCs are
computed again (CRC-16, polynomial 0x8005): crc1 so that the first 5/8 of the
frame checks to zero, crc2 so that the whole frame does.
"""
import math
import struct
import sys

# AC-3 frame sizes in 16-bit words at 48 kHz, by frmsizecod.
WORDS_48K = [64, 64, 80, 80, 96, 96, 112, 112, 128, 128, 160, 160, 192, 192, 224, 224, 256, 256, 320, 320,
             384, 384, 448, 448, 512, 512, 640, 640, 768, 768, 896, 896, 1024, 1024, 1152, 1152, 1280, 1280]
FULL_CHANNELS = [2, 1, 2, 3, 3, 4, 4, 5]  # by acmod
GROWTH = 128  # bytes added to each E-AC-3 frame


def crc16(data, crc=0):
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def crc1_for(region):
    """The two leading bytes that make CRC(region) zero (region[0:2] is where they go)."""
    n = len(region)
    base = crc16(bytes(2) + region[2:])
    cols = []
    for j in range(16):
        word = 1 << (15 - j)
        cols.append(crc16(bytes([word >> 8, word & 0xFF]) + bytes(n - 2)))
    # Solve sum(x_j * cols[j]) = base over GF(2), by elimination on 16-bit rows.
    rows = [[(cols[j] >> (15 - i)) & 1 for j in range(16)] + [(base >> (15 - i)) & 1] for i in range(16)]
    for c in range(16):
        p = next(r for r in range(c, 16) if rows[r][c])
        rows[c], rows[p] = rows[p], rows[c]
        for r in range(16):
            if r != c and rows[r][c]:
                rows[r] = [a ^ b for a, b in zip(rows[r], rows[c])]
    x = sum(rows[j][16] << (15 - j) for j in range(16))
    return bytes([x >> 8, x & 0xFF])


class Bits:
    def __init__(self, data):
        self.bits = [(b >> (7 - i)) & 1 for b in data for i in range(8)]
        self.pos = 0

    def get(self, n):
        v = 0
        for _ in range(n):
            v = (v << 1) | self.bits[self.pos]
            self.pos += 1
        return v


def to_bits(value, n):
    return [(value >> (n - 1 - i)) & 1 for i in range(n)]


def from_bits(bits):
    bits = bits + [0] * (-len(bits) % 8)
    return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def heavy_word(gain_db):
    """compr: gain = 2^X * (1 + Y/16), X a signed 4-bit exponent."""
    g = 10 ** (gain_db / 20)
    x = max(-8, min(7, math.floor(math.log2(g))))
    y = max(0, min(15, round((g / 2 ** x - 1) * 16)))
    return ((x & 15) << 4) | y


def line_word(gain_db):
    """dynrng: gain = 2^X * (1 + Y/32), X a signed 3-bit exponent."""
    g = 10 ** (gain_db / 20)
    x = max(-4, min(3, math.floor(math.log2(g))))
    y = max(0, min(31, round((g / 2 ** x - 1) * 32)))
    return ((x & 7) << 5) | y


def rewrite(frame, level_db):
    eac3 = ((frame[5] >> 3) & 31) > 10
    b = Bits(frame)
    b.get(16)  # syncword
    inserts = []  # (bit position of a flag bit that becomes 1, the 8 bits that follow it)
    heavy = heavy_word(-0.75 * max(0.0, level_db + 30))
    line = line_word(max(-24.0, -0.5 * max(0.0, level_db + 24)))
    if eac3:
        b.get(2 + 3)  # strmtyp, substreamid
        b.get(11)  # frmsiz
        if b.get(2) == 3:  # fscod
            b.get(2)
        else:
            b.get(2)  # numblkscod
        acmod = b.get(3)
        b.get(1)  # lfeon
        b.get(5)  # bsid
        b.get(5)  # dialnorm
        at = b.pos
        if b.get(1):
            raise SystemExit("ac3-drc: the stream has compression words already")
        inserts.append((at, heavy))
    else:
        b.get(16 + 8)  # crc1, fscod and frmsizecod
        bsid = b.get(5)
        if bsid != 8:
            raise SystemExit(f"ac3-drc: bsid {bsid}: only the standard syntax (8) is handled")
        b.get(3)  # bsmod
        acmod = b.get(3)
        if (acmod & 1) and acmod != 1:
            b.get(2)
        if acmod & 4:
            b.get(2)
        if acmod == 2:
            b.get(2)
        b.get(1)  # lfeon
        b.get(5)  # dialnorm
        at = b.pos
        if b.get(1):
            raise SystemExit("ac3-drc: the stream has compression words already")
        inserts.append((at, heavy))
        if b.get(1):
            b.get(8)  # langcod
        if b.get(1):
            b.get(7)  # mixlevel, roomtyp
        if acmod == 0:
            raise SystemExit("ac3-drc: dual mono is not handled")
        b.get(2)  # copyrightb, origbs
        if b.get(1):
            b.get(14)
        if b.get(1):
            b.get(14)
        if b.get(1):
            b.get(8 * (b.get(6) + 1))
        # Audio block 0: block switch and dither flags, then dynrnge.
        b.get(2 * FULL_CHANNELS[acmod])
        at = b.pos
        if b.get(1):
            raise SystemExit("ac3-drc: the stream has line-mode words already")
        inserts.append((at, line))
    bits = list(b.bits[:-18])  # everything before auxdatae, crcrsv and crc2
    for at, word in sorted(inserts, reverse=True):
        bits[at] = 1
        bits[at + 1:at + 1] = to_bits(word, 8)
    if eac3:
        size = len(frame) + GROWTH
    else:
        size = 2 * WORDS_48K[(frame[4] & 63) + 2]
    bits += [0] * (size * 8 - 18 - len(bits)) + [0, 0]
    out = bytearray(from_bits(bits) + bytes(2))
    if eac3:
        frmsiz = size // 2 - 1
        out[2] = (out[2] & 0xF8) | (frmsiz >> 8)
        out[3] = frmsiz & 0xFF
        start = 2
    else:
        code = out[4] & 63
        out[4] = (out[4] & 0xC0) | (code + 2)
        out[2:4] = bytes(2)
        five_eighths = ((size >> 2) + (size >> 4)) << 1
        out[2:4] = crc1_for(bytes(out[2:five_eighths]))
        assert crc16(out[2:five_eighths]) == 0
        start = five_eighths
    out[-2:] = struct.pack(">H", crc16(out[start:-2]))
    assert crc16(out[2:]) == 0
    return bytes(out)


def main():
    data = open(sys.argv[1], "rb").read()
    source = open(sys.argv[2], "rb").read()
    channels = int(sys.argv[3])
    out = bytearray()
    i = k = 0
    while i < len(data):
        if data[i:i + 2] != b"\x0b\x77":
            raise SystemExit(f"ac3-drc: no frame at byte {i}")
        eac3 = ((data[i + 5] >> 3) & 31) > 10
        if eac3:
            size = ((((data[i + 2] & 7) << 8) | data[i + 3]) + 1) * 2
        else:
            if data[i + 4] >> 6:
                raise SystemExit("ac3-drc: only 48 kHz is handled")
            size = 2 * WORDS_48K[data[i + 4] & 63]
        frame = data[i:i + size]
        n = 1536 * channels
        samples = struct.unpack_from(f"<{n}f", source, 4 * n * k) if 4 * n * (k + 1) <= len(source) else ()
        power = sum(s * s for s in samples) / len(samples) if samples else 0.0
        level = 10 * math.log10(power) if power > 0 else -120.0
        out += rewrite(frame, level)
        i += size
        k += 1
    if abs(len(source) / (4 * channels * 1536) - k) > 2:
        raise SystemExit(f"ac3-drc: {k} frames, but the source holds {len(source) / (4 * channels * 1536):.1f}")
    open(sys.argv[4], "wb").write(out)


if __name__ == "__main__":
    main()
