#!/usr/bin/env python3
"""Writes CEA-608 closed captions into a video elementary stream made by
Debian's ffmpeg, the way broadcasters carry them: as ATSC A/53 cc_data, one
field-1 and one field-2 byte pair per picture (plus one unused CEA-708
triplet), in display order.

  H.264 (Annex B): one SEI NAL unit before the first slice of every picture,
    payload type 4 (user_data_registered_itu_t_t35): country 0xB5, provider
    0x0031, "GA94", user_data_type_code 3, then cc_data: flags and cc_count,
    em_data 0xFF, the cc_count triplets (marker bits, cc_valid, cc_type;
    two bytes with odd parity), marker 0xFF; emulation prevention bytes and
    the RBSP stop bit added.
  MPEG-2 video: a user_data start code 00 00 01 B2, "GA94", 3 and the same
    cc_data, before the first slice of every picture (after the picture
    header and its extensions).

The pictures are found in decoding order; the caption bytes of display
picture n go into the picture shown n-th. For MPEG-2 that comes from each
picture header's temporal_reference (counted from the GOP header); for H.264
from the presentation times listed, one per picture in decoding order, in
the file given with --pts (ffprobe's packet pts of the same stream in a
container).

What the captions say (30 pictures a second), all in CC1 (field 1, data
channel 1) unless said:
  - pop-on, shown from 1.0 s to 2.5 s: two rows, "POP-ON LINE ONE" on row
    14 and "(note) MUSIC (note)" on row 15 (special character 0x37, the
    eighth note), the second indented by 4 columns;
  - roll-up (two rows) from 3.0 s: "ROLL-UP FIRST", "ROLL-UP SECOND",
    "ROLL-UP THIRD" at 3.0, 3.6 and 4.2 s, each ended by a carriage return,
    erased at 5.5 s;
  - paint-on from 6.0 s: "PAINT-ON TOP" on row 2 in italics (a mid-row
    code), erased at 8.0 s;
  - CC3 (field 2, data channel 1): pop-on "FIELD TWO CAPTION" on row 13
    from 1.5 s to 3.5 s.
Control codes go out twice in a row, as the standard asks. With --only-708
every 608 pair is padding and each picture carries a valid DTVCC packet
start (cc_type 3) instead: a stream whose only captions are CEA-708.

usage: make-captions.py h264 IN.h264 OUT.h264 --pts PTS.txt [--only-708]
       make-captions.py mpeg2 IN.m2v OUT.m2v [--only-708]
"""
import sys

FPS = 30


def odd(b):
    """A 7-bit value with its odd-parity bit."""
    return b | (0x80 if bin(b).count("1") % 2 == 0 else 0)


def text(s):
    """Byte pairs of basic characters (the note as a special character)."""
    out = []
    chars = []
    for c in s:
        if c == "\u266a":
            if chars:
                out += pairs_of(chars)
                chars = []
            out.append((0x11, 0x37))
        else:
            chars.append(ord(c))
    return out + pairs_of(chars)


def pairs_of(chars):
    out = []
    for i in range(0, len(chars), 2):
        out.append((chars[i], chars[i + 1] if i + 1 < len(chars) else 0))
    return out


def twice(hi, lo):
    return [(hi, lo), (hi, lo)]


def pac(row, indent, field, italics=False):
    """Preamble address code, data channel 1: row 1..15, indent a multiple of 4."""
    # (first byte, second byte bit 5) by row, from CEA-608's table.
    rows = {1: (0x11, 0), 2: (0x11, 1), 3: (0x12, 0), 4: (0x12, 1), 5: (0x15, 0), 6: (0x15, 1), 7: (0x16, 0),
            8: (0x16, 1), 9: (0x17, 0), 10: (0x17, 1), 11: (0x10, 0), 12: (0x13, 0), 13: (0x13, 1), 14: (0x14, 0),
            15: (0x14, 1)}
    hi, b5 = rows[row]
    lo = 0x40 | (b5 << 5) | (0x10 | (indent // 4) << 1 if indent else (0x0E if italics else 0))
    return twice(hi, lo)


def misc(code, field):
    """Miscellaneous control code of data channel 1 (0x14 in field 1, 0x15 in field 2)."""
    return twice(0x14 if field == 1 else 0x15, code)


RCL, EDM, CR, EOC, RU2, RDC, ENM = 0x20, 0x2C, 0x2D, 0x2F, 0x25, 0x29, 0x2E


def at(seconds):
    return round(seconds * FPS)


def script():
    """{field: {picture: pair}} of every non-padding pair."""
    plan = {1: [], 2: []}
    f1 = plan[1]
    # Pop-on: loaded from 0 s, shown at 1.0 s, erased at 2.5 s.
    f1.append((0, misc(RCL, 1) + misc(ENM, 1) + pac(14, 0, 1) + text("POP-ON LINE ONE") + pac(15, 4, 1) +
               text("\u266a MUSIC \u266a")))
    f1.append((at(1.0), misc(EOC, 1)))
    f1.append((at(2.5), misc(EDM, 1)))
    # Roll-up, two rows at the bottom.
    f1.append((at(3.0), misc(RU2, 1) + pac(15, 0, 1) + text("ROLL-UP FIRST") + misc(CR, 1)))
    f1.append((at(3.6), text("ROLL-UP SECOND") + misc(CR, 1)))
    f1.append((at(4.2), text("ROLL-UP THIRD") + misc(CR, 1)))
    f1.append((at(5.5), misc(EDM, 1)))
    # Paint-on, italics by a mid-row code.
    f1.append((at(6.0), misc(RDC, 1) + pac(2, 0, 1) + twice(0x11, 0x2E) + text("PAINT-ON TOP")))
    f1.append((at(8.0), misc(EDM, 1)))
    # CC3: pop-on in field 2.
    plan[2].append((at(0.2), misc(RCL, 2) + misc(ENM, 2) + pac(13, 0, 2) + text("FIELD TWO CAPTION")))
    plan[2].append((at(1.5), misc(EOC, 2)))
    plan[2].append((at(3.5), misc(EDM, 2)))
    out = {1: {}, 2: {}}
    for field, items in plan.items():
        for start, pairs in items:
            for i, p in enumerate(pairs):
                assert start + i not in out[field], "caption pairs overlap"
                out[field][start + i] = p
    return out


def cc_data(n, pairs, only_708):
    """The cc_data() of display picture n."""
    trip = []
    for field in (1, 2):
        hi, lo = (0, 0) if only_708 else pairs[field].get(n, (0, 0))
        trip += [0xFC | (field - 1), odd(hi), odd(lo)]
    if only_708:
        # DTVCC packet start: sequence number n % 4, size code 1 (2 bytes):
        # service 1, block size 1, then a null service block.
        trip += [0xFF, ((n & 3) << 6) | 1, 0x21, 0xFE, 0x00, 0x00]
    else:
        trip += [0xFA, 0x00, 0x00]  # an unused DTVCC triplet
    count = len(trip) // 3
    return bytes([0x40 | count, 0xFF] + trip + [0xFF])


def a53(n, pairs, only_708):
    return b"GA94\x03" + cc_data(n, pairs, only_708)


def escape(rbsp):
    out = bytearray()
    zeros = 0
    for b in rbsp:
        if zeros >= 2 and b <= 3:
            out.append(3)
            zeros = 0
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def sei(payload):
    body = bytearray([4])  # user_data_registered_itu_t_t35
    size = len(payload)
    while size >= 255:
        body.append(255)
        size -= 255
    body.append(size)
    body += payload + b"\x80"  # rbsp trailing bits
    return b"\x00\x00\x00\x01\x06" + escape(bytes(body))


def start_codes(data):
    """Offsets of every 00 00 01 start code."""
    i = data.find(b"\x00\x00\x01")
    while i >= 0:
        yield i
        i = data.find(b"\x00\x00\x01", i + 3)


def h264(data, pts, pairs, only_708):
    order = sorted(range(len(pts)), key=lambda i: pts[i])
    display = {decoded: shown for shown, decoded in enumerate(order)}
    out = bytearray()
    last = 0
    picture = 0
    for i in start_codes(data):
        nal_type = data[i + 3] & 0x1F
        if nal_type not in (1, 5):
            continue
        # One slice a picture (x264 with one thread); a four-byte start
        # code when the stream put a zero before it.
        at = i - 1 if i > 0 and data[i - 1] == 0 else i
        out += data[last:at]
        t35 = b"\xb5\x00\x31" + a53(display[picture], pairs, only_708)
        out += sei(t35)
        last = at
        picture += 1
    out += data[last:]
    assert picture == len(pts), f"{picture} pictures, {len(pts)} times"
    return bytes(out)


def mpeg2(data, pairs, only_708):
    out = bytearray()
    last = 0
    gop_base = shown = 0
    pending = None
    for i in start_codes(data):
        code = data[i + 3]
        if code == 0xB8:  # GOP: temporal references count from here
            gop_base = shown
        elif code == 0x00:  # picture header
            temporal_reference = (data[i + 4] << 2) | (data[i + 5] >> 6)
            pending = gop_base + temporal_reference
        elif code == 0x01 and pending is not None:  # first slice
            out += data[last:i] + b"\x00\x00\x01\xb2" + a53(pending, pairs, only_708)
            last = i
            pending = None
            shown += 1
    out += data[last:]
    return bytes(out)


def main(argv):
    only_708 = "--only-708" in argv
    argv = [a for a in argv if a != "--only-708"]
    kind, src, dst = argv[1:4]
    data = open(src, "rb").read()
    pairs = script()
    if kind == "h264":
        assert argv[4] == "--pts"
        pts = [int(line) for line in open(argv[5]) if line.strip()]
        out = h264(data, pts, pairs, only_708)
    else:
        out = mpeg2(data, pairs, only_708)
    open(dst, "wb").write(out)


if __name__ == "__main__":
    main(sys.argv)
