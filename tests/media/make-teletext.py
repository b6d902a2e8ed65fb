#!/usr/bin/env python3
"""Writes teletext subtitles as a DVB broadcast carries them: an MPEG-TS file
(PAT, a PMT whose one stream, PID 0x100, is private PES data, stream type 6,
with a teletext descriptor 0x56 naming its pages), the stream's PES packets
as EN 300 472 puts teletext into PES (stream id 0xBD, a header stuffed to
45 bytes, data identifier 0x10, data units 0x03 of 44 bytes, stuffing units
0xFF so that the packet fills whole TS packets) and the units' teletext
packets as ETS 300 706 codes them (magazine and row address, page header
X/0 with page number, subcode, control bits and the national option subset
C12-C14 in Hamming 8/4, rows X/1 to X/25 of 7-bit characters with odd
parity, every byte sent least significant bit first).

Each subtitle page goes out whole in one PES packet: its header (erase page,
subtitle, suppress header set), its rows, then a header of page xFF of the
same magazine, which ends the page's transmission, so the page is complete
at that packet's time. Characters are written in the G0 Latin set with the
national option subset of the page header: the letters of the text that
the subset has are coded at its positions.

usage: make-teletext.py FILE KIND
  main:  pages 888 (Czech, subtitle) and 777 (English, subtitle for the hard
         of hearing) declared, with 100 (initial page) before them;
         888 in the Czech/Slovak subset: at 1.0 s a boxed double-height
         row 20 "příliš žluťoučký" and row 22 "v půl páté úpěl" in yellow; at
         2.5 s a new version: row 22 "Přeji hezký večer!" in white; at
         4.0 s erased (a header and no rows); 777 in the English subset: at
         1.5 s row 21 "(Music) Hello there", erased at 3.0 s; at 5.0 s 888
         again: row 21 "Nový řádek" in a packet with no PTS; at 5.5 s 888
         erased.
  bad:   the main stream with faults among its packets: a PES packet whose
         data identifier is 0x80 (not teletext) carrying a page at 1.2 s, a
         packet whose header's page number fails Hamming at 1.8 s, a PES
         packet cut short at 2.0 s (284 bytes of its 552), a data
         unit longer than the packet at 3.5 s; every other packet as main.
  many:  60 s of page 888 at five versions a second (at 0.1, 0.3, ...
         s), each with rows that change, and between them the other decimal
         pages of the eight magazines (x00 to x99) with subpages 0 to 3, nine
         pages of five rows every 0.2 s in PES packets of 1472 bytes: memory
         and speed over a long stream whose decoder keeps the pages it is
         sent.
"""
import struct
import sys

PID = 0x100
PMT_PID = 0x1000

# Czech/Slovak national option subset: code positions of G0 (ETS 300 706
# table 36) of the letters the subset replaces.
CZECH = {"ů": 0x24, "č": 0x40, "ť": 0x5B, "ž": 0x5C, "ý": 0x5D, "í": 0x5E, "ř": 0x5F, "é": 0x60,
         "á": 0x7B, "ě": 0x7C, "ú": 0x7D, "š": 0x7E}
NATIONAL = {"english": 0, "czech": 6}

HAM = [0x15, 0x02, 0x49, 0x5E, 0x64, 0x73, 0x38, 0x2F, 0xD0, 0xC7, 0x8C, 0x9B, 0xA1, 0xB6, 0xFD, 0xEA]


def rev(b):
    return int(f"{b:08b}"[::-1], 2)


def odd(b):
    b &= 0x7F
    return b | (0x80 if bin(b).count("1") % 2 == 0 else 0)


def chars(text, subset):
    out = []
    for c in text:
        if isinstance(c, int):
            out.append(c)  # a spacing attribute (control code)
        elif subset == "czech" and c in CZECH:
            out.append(CZECH[c])
        elif ord(c) < 0x7F and not (subset == "czech" and ord(c) in CZECH.values()):
            out.append(ord(c))
        else:
            raise ValueError("%r is not in the %s subset" % (c, subset))
    return out


def address(magazine, row):
    m = magazine & 7
    return [HAM[m | ((row & 1) << 3)], HAM[row >> 1]]


def header(magazine, page, subset, erase=True, subtitle=True, bad=False):
    units, tens = page & 0xF, page >> 4
    c4 = 0x8 if erase else 0
    c5c6 = (0x8 if subtitle else 0)  # C6 subtitle; C5 newsflash off
    c7_10 = 0x1 if subtitle else 0  # C7 suppress header
    # The standard's C12-C14 read as a number from C12 down; the bits of the
    # Hamming nibble go C11, C12, C13, C14 from the lowest.
    n = NATIONAL[subset]
    c11_14 = ((n >> 2) & 1) << 1 | ((n >> 1) & 1) << 2 | (n & 1) << 3
    b = address(magazine, 0) + [HAM[units], HAM[tens], HAM[0], HAM[c4], HAM[0], HAM[c5c6], HAM[c7_10], HAM[c11_14]]
    if bad:
        b[2] ^= 0x03  # two bits wrong: Hamming 8/4 cannot correct it
    b += [odd(c) for c in b" TELETEXT 888  Sat 02 Jan 12:00:00"[:32].ljust(32, b" ")]
    return b


def row(magazine, y, cells):
    cells = (cells + [0x20] * 40)[:40]
    return address(magazine, y) + [odd(c) for c in cells]


def unit(packet, unit_id=0x03, length=0x2C):
    assert len(packet) == 42
    return bytes([unit_id, length, 0xC0 | 0x20 | 7, 0xE4] + [rev(b) for b in packet])


def stuffing():
    return bytes([0xFF, 0x2C] + [0xFF] * 44)


def pes(packets, pts, identifier=0x10):
    units = [unit(p) for p in packets]
    while (len(units) + 1) % 4:
        units.append(stuffing())
    data = bytes([identifier]) + b"".join(units)
    if pts is None:
        flags, fields = 0x00, b""
    else:
        t = round(pts * 90000) + 90000  # a start time of one second, as muxers put it
        flags = 0x80
        fields = bytes([0x21 | ((t >> 29) & 0x0E), (t >> 22) & 0xFF, 0x01 | ((t >> 14) & 0xFE), (t >> 7) & 0xFF,
                        0x01 | ((t << 1) & 0xFE)])
    hdr_len = 36
    optional = bytes([0x84, flags, hdr_len]) + fields + b"\xFF" * (hdr_len - len(fields))
    body = optional + data
    return b"\x00\x00\x01\xBD" + struct.pack(">H", len(body)) + body


def crc32(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def section(table_id, ext, body):
    sec = bytes([table_id]) + struct.pack(">H", 0xB000 | (len(body) + 9)) + struct.pack(">H", ext) + b"\xC1\x00\x00"
    sec += body
    return sec + struct.pack(">I", crc32(sec))


class Ts:
    def __init__(self):
        self.out = bytearray()
        self.cc = {}

    def packets(self, pid, payload, pad=b"\xFF"):
        first = True
        while payload or first:
            chunk = payload[:184]
            payload = payload[184:]
            cc = self.cc.get(pid, 0)
            self.cc[pid] = (cc + 1) & 15
            head = bytes([0x47, (0x40 if first else 0) | (pid >> 8), pid & 0xFF])
            if len(chunk) < 184:
                # Adaptation field stuffing for a short last piece of a PES
                # packet; sections are padded with 0xFF instead.
                if pad is None:
                    n = 184 - len(chunk)
                    af = bytes([n - 1]) + (b"\x00" + b"\xFF" * (n - 2) if n > 1 else b"")
                    self.out += head + bytes([0x30 | cc]) + af + chunk
                    first = False
                    continue
                chunk = chunk + pad * (184 - len(chunk))
            self.out += head + bytes([0x10 | cc]) + chunk
            first = False

    def tables(self, pages):
        pat = section(0x00, 1, struct.pack(">HH", 1, 0xE000 | PMT_PID))
        self.packets(0, b"\x00" + pat)
        desc = b""
        for lang, kind, magazine, page in pages:
            desc += lang.encode() + bytes([(kind << 3) | (magazine & 7), page])
        es = bytes([0x06]) + struct.pack(">HH", 0xE000 | PID, 0xF000 | (len(desc) + 2)) + bytes([0x56, len(desc)]) + desc
        pmt = section(0x02, 1, struct.pack(">HH", 0xE000 | PID, 0xF000) + es)
        self.packets(PMT_PID, b"\x00" + pmt)

    def pcr(self, seconds):
        """An adaptation field alone on the stream's PID carrying the clock."""
        base = round(seconds * 90000) + 90000
        cc = self.cc.get(PID, 0)  # no payload: the counter does not advance
        af = bytes([183, 0x10, (base >> 25) & 0xFF, (base >> 17) & 0xFF, (base >> 9) & 0xFF, (base >> 1) & 0xFF,
                    ((base & 1) << 7) | 0x7E, 0x00]) + b"\xFF" * 176
        self.out += bytes([0x47, PID >> 8, PID & 0xFF, 0x20 | ((cc - 1) & 15)]) + af

    def pes(self, data, clock=None):
        if clock is not None:
            self.pcr(clock)
        self.packets(PID, data, pad=None)


DECLARED = [("cze", 1, 1, 0x00), ("cze", 2, 8, 0x88), ("eng", 5, 7, 0x77)]
BOX, END, DOUBLE = 0x0B, 0x0A, 0x0D
WHITE, YELLOW = 0x07, 0x03


def subtitle(magazine, page, subset, rows, erase=True):
    """A page's header, its rows (row number, cells) and the ending header."""
    pk = [header(magazine, page, subset, erase)]
    for y, cells in rows:
        pk.append(row(magazine, y, cells))
    pk.append(header(magazine, 0xFF, subset, erase=False, subtitle=False))
    return pk


def boxed(text, subset, colour=WHITE, double=False):
    return ([DOUBLE] if double else []) + [colour, BOX, BOX] + chars(text, subset) + [END, END]


def write_main(ts, faults):
    cz, en = "czech", "english"
    events = [
        (1.0, subtitle(8, 0x88, cz, [(20, boxed("příliš žluťoučký", cz, double=True)),
                                     (22, boxed("v půl páté úpěl", cz, YELLOW))])),
        (1.5, subtitle(7, 0x77, en, [(21, boxed("(Music) Hello there", en))])),
        (2.5, subtitle(8, 0x88, cz, [(22, boxed("Přeji hezký večer!", cz))])),
        (3.0, subtitle(7, 0x77, en, [])),
        (4.0, subtitle(8, 0x88, cz, [])),
        (None, subtitle(8, 0x88, cz, [(21, boxed("Nový řádek", cz))])),
        (5.5, subtitle(8, 0x88, cz, [])),
    ]
    # The packet with no time follows the clock's 5.0 s (FFmpeg's demuxer
    # gives such a packet the clock's time).
    ts.tables(DECLARED)
    for t, pk in events:
        if faults and t == 1.5:
            ts.pes(pes(subtitle(8, 0x88, cz, [(20, boxed("wrong identifier", cz))]), 1.2, identifier=0x80), 1.2)
        if faults and t == 2.5:
            bad = [header(8, 0x88, cz, bad=True), row(8, 20, boxed("bad hamming", cz))]
            ts.pes(pes(bad, 1.8), 1.8)
            rows = [(y, boxed("cut short %d" % y, cz)) for y in range(14, 22)]
            cut = pes(subtitle(8, 0x88, cz, rows), 2.0)
            assert len(cut) == 3 * 184
            ts.pes(cut[:284], 2.0)
        if faults and t == 4.0:
            longer = bytearray(pes(subtitle(8, 0x88, cz, [(20, boxed("too long", cz))]), 3.5))
            longer[46 + 1] = 0xF0  # the first unit's length runs past the packet
            ts.pes(bytes(longer), 3.5)
        ts.pes(pes(pk, t), 5.0 if t is None else t)
    ts.pes(pes([], 6.0), 6.0)


def other_pages(count, n):
    """`count` pages (header and 5 rows) after the n-th: every decimal page
    of the eight magazines but 888, subpages 0 to 3 in turn."""
    pk = []
    while count:
        magazine, page, sub = 1 + n % 8, (n // 8) % 100, (n // 800) % 4
        n += 1
        page = (page // 10) << 4 | (page % 10)
        if magazine == 8 and page == 0x88:
            continue
        hdr = header(magazine, page, "english", erase=True, subtitle=False)
        hdr[4] = HAM[sub]
        pk += [hdr] + [row(magazine, y, chars("page %d%02x row %d sub %d" % (magazine, page, y, sub), "english"))
                       for y in range(1, 6)]
        count -= 1
    return pk, n


def write_many(ts):
    cz = "czech"
    ts.tables(DECLARED)
    n = 0
    for step in range(60 * 5):
        t = step / 5
        # PES packets of at most 1472 bytes (31 data units), as the standard
        # has them: five other pages, then page 888 and four more.
        pk, n = other_pages(5, n)
        ts.pes(pes(pk, t), t)
        text = "radek %d cislo %d" % (step, step * 7)
        pk, n = other_pages(4, n)
        pk += subtitle(8, 0x88, cz, [(21, boxed(text, cz)), (22, boxed("dalsi %d" % step, cz))])
        ts.pes(pes(pk, t + 0.1), t + 0.1)
    ts.pes(pes([], 60.5), 60.5)


def main():
    path, kind = sys.argv[1], sys.argv[2]
    ts = Ts()
    if kind == "main":
        write_main(ts, False)
    elif kind == "bad":
        write_main(ts, True)
    elif kind == "many":
        write_many(ts)
    else:
        sys.exit("unknown kind " + kind)
    with open(path, "wb") as f:
        f.write(ts.out)


if __name__ == "__main__":
    main()
