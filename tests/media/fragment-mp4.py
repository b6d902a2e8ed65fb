#!/usr/bin/env python3
"""Rewrites an MP4 file with sample tables in its moov (as ffmpeg writes one
without -movflags) as a fragmented MP4 laid out the way DASH packagers write
them, every box written here by ISO/IEC 14496-12:

    fragment-mp4.py IN OUT [--layout muxed|split] [--sidx none|first|each]
                    [--groups none|traf|moov|both] [--group-version 0|1|2]
                    [--groups-after-trun] [--base moof|explicit|implicit]
                    [--truns N | --interleave SECONDS] [--audio-first]
                    [--styp] [--emsg] [--free] [--large-mdat] [--mfra]
                    [--audio-fragment SECONDS] [--keys-per-fragment N]
                    [--no-edts] [--no-tfdt]

A fragment starts at each N-th key frame of the first video track (N from
--keys-per-fragment, 1 by default); the other tracks' samples go to the
fragment whose time span holds their decode time, or, with
--audio-fragment, into fragments of their own of that length (split layout
only). Every packet of IN comes out unchanged, with its times.

  --layout muxed   one moof per fragment with a traf per track, then one
                   mdat holding the tracks' data in the same order;
  --layout split   a moof and an mdat per track and fragment.
  --sidx first     one segment index (sidx) for the first track after the
                   moov, one reference per fragment (all its moofs and
                   mdats); each: one for every track, one after the other;
                   none: no sidx.
  --groups traf    each audio traf gets a "roll" sample group description
                   (roll distance -1) and a sample-to-group box putting all
                   its samples in it, and each video traf a "rap " and a
                   "sync" group (the key frames in entry 1, a NAL unit type
                   of 5) as packagers write them; moov: the roll group in the
                   audio track's sample table only; both: both.
  --group-version  the sgpd version (0: no default length, so the roll
                   entries carry their own; 2: with a default sample
                   description index); the sbgp is version 1 (with a
                   grouping type parameter) when this is 1 or 2.
  --base           how each traf's data offset is based: on its moof
                   (default-base-is-moof), on an explicit absolute base data
                   offset, or implicitly (the first traf's on the moof, the
                   next one's where the previous traf's last trun's data
                   ended).
  --truns N        each traf's samples in N runs (trun), one after the other;
  --interleave S   each traf's samples in runs of S seconds, the tracks' runs
                   of a span interleaved in the mdat (as GPAC interleaves).
  --audio-first    the audio traf (or moof) before the video's.
  --styp, --emsg   a segment type box, an event message box, before every
                   fragment's first moof; --free a free box after every mdat;
                   --large-mdat every mdat with a 64-bit size.
  --mfra           a movie fragment random access box at the end (a tfra
                   per track naming the moof of every fragment's first
                   sample of that track, then the mfro).
  --no-edts, --no-tfdt  leave out IN's edit lists, the trafs' decode times.
"""
import argparse
import struct


def boxes(data, start, end):
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack_from(">I4s", data, at)
        head = 8
        if size == 1:
            size = struct.unpack_from(">Q", data, at + 8)[0]
            head = 16
        elif size == 0:
            size = end - at
        if size < head or at + size > end:
            raise SystemExit(f"fragment-mp4: bad box {kind!r} of size {size} at {at}")
        yield kind, at, size, head
        at += size


def child(data, start, end, kind):
    for k, at, size, head in boxes(data, start, end):
        if k == kind:
            return at, size, head
    return None


def raw(data, found):
    at, size, _ = found
    return bytes(data[at:at + size])


def box(kind, *parts):
    payload = b"".join(parts)
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def full(kind, version, flags, *parts):
    return box(kind, struct.pack(">I", version << 24 | flags), *parts)


class Track:
    pass


def read_track(data, t_at, t_size, t_head):
    tr = Track()
    end = t_at + t_size
    inner = t_at + t_head
    tkhd = child(data, inner, end, b"tkhd")
    tr.tkhd = raw(data, tkhd)
    version = data[tkhd[0] + tkhd[2]]
    tr.id = struct.unpack_from(">I", data, tkhd[0] + tkhd[2] + (20 if version else 12))[0]
    edts = child(data, inner, end, b"edts")
    tr.edts = raw(data, edts) if edts else b""
    mdia = child(data, inner, end, b"mdia")
    m_in, m_end = mdia[0] + mdia[2], mdia[0] + mdia[1]
    mdhd = child(data, m_in, m_end, b"mdhd")
    tr.mdhd = raw(data, mdhd)
    v = data[mdhd[0] + mdhd[2]]
    tr.timescale = struct.unpack_from(">I", data, mdhd[0] + mdhd[2] + (20 if v else 12))[0]
    hdlr = child(data, m_in, m_end, b"hdlr")
    tr.hdlr = raw(data, hdlr)
    tr.kind = bytes(data[hdlr[0] + hdlr[2] + 8:hdlr[0] + hdlr[2] + 12])
    minf = child(data, m_in, m_end, b"minf")
    n_in, n_end = minf[0] + minf[2], minf[0] + minf[1]
    tr.media_header = b"".join(raw(data, (a, s, h)) for k, a, s, h in boxes(data, n_in, n_end)
                               if k in (b"vmhd", b"smhd", b"nmhd", b"sthd"))
    tr.dinf = raw(data, child(data, n_in, n_end, b"dinf"))
    stbl = child(data, n_in, n_end, b"stbl")
    s_in, s_end = stbl[0] + stbl[2], stbl[0] + stbl[1]
    tables = {k: (a + h, a + s) for k, a, s, h in boxes(data, s_in, s_end)}
    tr.stsd = raw(data, child(data, s_in, s_end, b"stsd"))

    def entries(kind, fmt):
        if kind not in tables:
            return []
        a, e = tables[kind]
        n = struct.unpack_from(">I", data, a + 4)[0]
        step = struct.calcsize(fmt)
        return [struct.unpack_from(fmt, data, a + 8 + i * step) for i in range(n)]

    a, _ = tables[b"stsz"]
    fixed, count = struct.unpack_from(">II", data, a + 4)
    sizes = [fixed] * count if fixed else [struct.unpack_from(">I", data, a + 12 + 4 * i)[0] for i in range(count)]
    chunks = [c[0] for c in entries(b"stco", ">I")] or [c[0] for c in entries(b"co64", ">Q")]
    stsc = entries(b"stsc", ">III")
    offsets = []
    for i, (first, per, _) in enumerate(stsc):
        last = stsc[i + 1][0] if i + 1 < len(stsc) else len(chunks) + 1
        for c in range(first, last):
            at = chunks[c - 1]
            for _ in range(per):
                if len(offsets) == count:
                    break
                offsets.append(at)
                at += sizes[len(offsets) - 1]
    durations = [d for n, d in entries(b"stts", ">II") for _ in range(n)]
    cts_version = data[tables[b"ctts"][0]] if b"ctts" in tables else 0
    cts = [o for n, o in entries(b"ctts", ">Ii" if cts_version else ">II") for _ in range(n)] or [0] * count
    sync = {s[0] - 1 for s in entries(b"stss", ">I")} if b"stss" in tables else set(range(count))
    dts = 0
    tr.samples = []
    for i in range(count):
        tr.samples.append({"pos": offsets[i], "size": sizes[i], "dts": dts, "dur": durations[i], "cts": cts[i],
                           "key": i in sync})
        dts += durations[i]
    tr.video = tr.kind == b"vide"
    tr.audio = tr.kind == b"soun"
    return tr


def empty_stbl(tr, moov_roll):
    parts = [tr.stsd, full(b"stts", 0, 0, struct.pack(">I", 0)), full(b"stsc", 0, 0, struct.pack(">I", 0)),
             full(b"stsz", 0, 0, struct.pack(">II", 0, 0)), full(b"stco", 0, 0, struct.pack(">I", 0))]
    if moov_roll and tr.audio:
        parts.append(full(b"sgpd", 1, 0, b"roll", struct.pack(">IIh", 2, 1, -1)))
    return box(b"stbl", *parts)


def zero_duration(header, offset_v0, offset_v1):
    # tkhd and mdhd: the duration of a fragmented file's moov is 0.
    b = bytearray(header)
    v = b[8]
    if v:
        struct.pack_into(">Q", b, offset_v1, 0)
    else:
        struct.pack_into(">I", b, offset_v0, 0)
    return bytes(b)


def sample_flags(s):
    # sample_depends_on 2 and sync for key frames; depends on others and non-sync otherwise.
    return 0x02000000 if s["key"] else 0x01010000


def group_boxes(tr, samples, version):
    """The sample group boxes of one traf."""
    out = []
    desc = lambda kind, entry: full(b"sgpd", version, 0, kind,
                                    struct.pack(">I", len(entry)) if version >= 1 else b"",
                                    struct.pack(">I", 0) if version >= 2 else b"",
                                    struct.pack(">I", 1), entry)
    sbgp_version = 1 if version >= 1 else 0
    # Fragment-local group description indices start at 0x10001.
    local = 0x10001

    def to_group(kind, runs):
        param = struct.pack(">I", 0) if sbgp_version else b""
        body = b"".join(struct.pack(">II", n, i) for n, i in runs)
        return full(b"sbgp", sbgp_version, 0, kind, param, struct.pack(">I", len(runs)), body)

    def key_runs():
        runs = []
        for s in samples:
            idx = local if s["key"] else 0
            if runs and runs[-1][1] == idx:
                runs[-1][0] += 1
            else:
                runs.append([1, idx])
        return [(n, i) for n, i in runs]

    if tr.audio:
        out.append(desc(b"roll", struct.pack(">h", -1)))
        out.append(to_group(b"roll", [(len(samples), local)]))
    elif tr.video:
        out.append(desc(b"rap ", struct.pack(">B", 0x80)))
        out.append(to_group(b"rap ", key_runs()))
        out.append(desc(b"sync", struct.pack(">B", 5)))
        out.append(to_group(b"sync", key_runs()))
    return out


def traf(tr, chunks, args, data_offset_at):
    """The traf of one track's samples, a trun for each of the chunks (lists
    of samples); data_offset_at receives, for each trun, the place of its data
    offset (from the traf's start), patched once the moof's size is known;
    the explicit base data offset, if any, is patched once the moof's place in
    the file is."""
    samples = [s for c in chunks for s in c]
    flags = {"moof": 0x020000, "explicit": 0x000001, "implicit": 0}[args.base]
    tfhd = full(b"tfhd", 0, flags, struct.pack(">I", tr.id),
                struct.pack(">Q", 0) if args.base == "explicit" else b"")
    tfdt = [] if args.no_tfdt else [full(b"tfdt", 1, 0, struct.pack(">Q", samples[0]["dts"]))]
    tflags = 0x001 | 0x100 | 0x200
    if tr.video:
        tflags |= 0x400 | 0x800
    truns = []
    for chunk in chunks:
        body = b""
        for s in chunk:
            body += struct.pack(">II", s["dur"], s["size"])
            if tr.video:
                body += struct.pack(">II", sample_flags(s), s["cts"])
        truns.append(full(b"trun", 0, tflags, struct.pack(">Ii", len(chunk), 0), body))
    groups = group_boxes(tr, samples, args.group_version) if args.groups in ("traf", "both") else []
    parts = [tfhd] + tfdt + ([] if args.groups_after_trun else groups) + truns + (groups if args.groups_after_trun else [])
    at = 8
    for p in parts:
        if any(p is t for t in truns):
            data_offset_at.append(at + 16)
        at += len(p)
    return box(b"traf", *parts)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("src")
    p.add_argument("dst")
    p.add_argument("--layout", choices=["muxed", "split"], default="muxed")
    p.add_argument("--sidx", choices=["none", "first", "each"], default="first")
    p.add_argument("--groups", choices=["none", "traf", "moov", "both"], default="traf")
    p.add_argument("--group-version", type=int, choices=[0, 1, 2], default=1)
    p.add_argument("--groups-after-trun", action="store_true")
    p.add_argument("--base", choices=["moof", "explicit", "implicit"], default="moof")
    p.add_argument("--styp", action="store_true")
    p.add_argument("--mfra", action="store_true")
    p.add_argument("--audio-fragment", type=float, default=0)
    p.add_argument("--keys-per-fragment", type=int, default=1)
    p.add_argument("--no-edts", action="store_true")
    p.add_argument("--no-tfdt", action="store_true")
    p.add_argument("--truns", type=int, default=1)
    p.add_argument("--interleave", type=float, default=0)
    p.add_argument("--audio-first", action="store_true")
    p.add_argument("--large-mdat", action="store_true")
    p.add_argument("--free", action="store_true")
    p.add_argument("--emsg", action="store_true")
    args = p.parse_args()
    if args.audio_fragment and args.layout != "split":
        raise SystemExit("fragment-mp4: --audio-fragment needs --layout split")

    data = open(args.src, "rb").read()
    moov = child(data, 0, len(data), b"moov")
    if not moov:
        raise SystemExit("fragment-mp4: no moov")
    m_in, m_end = moov[0] + moov[2], moov[0] + moov[1]
    mvhd = raw(data, child(data, m_in, m_end, b"mvhd"))
    tracks = [read_track(data, a, s, h) for k, a, s, h in boxes(data, m_in, m_end) if k == b"trak"]
    tracks.sort(key=lambda t: (not t.video, t.id))
    lead = tracks[0]
    if not lead.video:
        raise SystemExit("fragment-mp4: no video track")

    # Fragment start times (seconds) from the lead track's key frames.
    keys = [s["dts"] / lead.timescale for s in lead.samples if s["key"]]
    starts = keys[::args.keys_per_fragment]
    frags = []  # a list of units: (track, samples)
    for i, t0 in enumerate(starts):
        t1 = starts[i + 1] if i + 1 < len(starts) else float("inf")
        unit = []
        for tr in tracks:
            if args.audio_fragment and not tr is lead:
                continue
            ss = [s for s in tr.samples if t0 <= s["dts"] / tr.timescale < t1 or (i == 0 and s["dts"] / tr.timescale < t0)]
            if ss:
                unit.append((tr, ss))
        frags.append(unit)
    if args.audio_fragment:
        # The other tracks in fragments of their own length, each placed after
        # the lead fragment in whose span it starts.
        for tr in tracks[1:]:
            t = 0.0
            while True:
                ss = [s for s in tr.samples if t <= s["dts"] / tr.timescale < t + args.audio_fragment]
                if not ss:
                    break
                i = max(j for j, t0 in enumerate(starts) if t0 <= max(t, starts[0]))
                frags[i].append((tr, ss))
                t += args.audio_fragment

    traks = []
    for tr in tracks:
        mdhd = zero_duration(tr.mdhd, 8 + 4 + 12, 8 + 4 + 20)
        tkhd = zero_duration(tr.tkhd, 8 + 4 + 16, 8 + 4 + 24)
        minf = box(b"minf", tr.media_header, tr.dinf, empty_stbl(tr, args.groups in ("moov", "both")))
        mdia = box(b"mdia", mdhd, tr.hdlr, minf)
        traks.append(box(b"trak", tkhd, b"" if args.no_edts else tr.edts, mdia))
    trex = b"".join(full(b"trex", 0, 0, struct.pack(">IIIII", tr.id, 1, 0, 0, 0)) for tr in tracks)
    moov_box = box(b"moov", mvhd, *traks, box(b"mvex", trex))
    ftyp = box(b"ftyp", b"iso6", struct.pack(">I", 0), b"iso6", b"isom", b"dash", b"avc1", b"mp41")
    head = ftyp + moov_box

    # The fragments' bytes, each with its moofs' offsets relative to its start.
    seq = 0
    written = []  # per fragment: (bytes, [(track, first sample dts, moof offset within)])
    for unit in frags:
        out = bytearray()
        if args.styp:
            out += box(b"styp", b"msdh", struct.pack(">I", 0), b"msdh", b"msix")
        if args.emsg:
            # An event message (version 0: scheme, value, timescale, time delta, duration, id).
            out += full(b"emsg", 0, 0, b"urn:test:event\0", b"1\0", struct.pack(">IIII", 1000, 0, 0, seq + 1), b"ev")
        firsts = []
        if args.audio_first:
            unit = sorted(unit, key=lambda u: u[0].video)
        groups = [unit] if args.layout == "muxed" else [[u] for u in unit]
        for group in groups:
            seq += 1
            moof_at = len(out)
            # Each track's samples in chunks, a trun each: --truns equal
            # parts, or with --interleave the spans of that many seconds,
            # the tracks' chunks of a span one after the other in the mdat.
            chunked = []
            for tr, ss in group:
                if args.interleave:
                    spans = {}
                    for x in ss:
                        spans.setdefault(int(x["dts"] / tr.timescale // args.interleave), []).append(x)
                    chunked.append(dict(spans))
                else:
                    per = -(-len(ss) // args.truns)
                    chunked.append({i: ss[first:first + per] for i, first in enumerate(range(0, len(ss), per))})
            order = sorted((k, j) if args.interleave else (j, k) for j, c in enumerate(chunked) for k in c)
            trafs, patches = [], []
            for (tr, ss), c in zip(group, chunked):
                where = []
                trafs.append(traf(tr, [c[k] for k in sorted(c)], args, where))
                patches.append(where)
            mfhd = full(b"mfhd", 0, 0, struct.pack(">I", seq))
            moof = bytearray(box(b"moof", mfhd, *trafs))
            payload = b""
            chunk_at = {}
            for a, b in order:
                j, k = (b, a) if args.interleave else (a, b)
                chunk_at[(j, k)] = len(payload)
                payload += b"".join(bytes(data[x["pos"]:x["pos"] + x["size"]]) for x in chunked[j][k])
            if args.large_mdat:
                mdat = struct.pack(">I4sQ", 1, b"mdat", 16 + len(payload)) + payload
            else:
                mdat = box(b"mdat", payload)
            # Data offsets: from the moof's start (moof base), from the
            # explicit base (the moof's absolute offset, patched below), or
            # implicit: the first traf's from the moof, each next traf's from
            # the end of the previous traf's last trun's data.
            at = 8 + len(mfhd)
            data_at = len(moof) + len(mdat) - len(payload)
            base = 0
            for j, ((tr, ss), t, where) in enumerate(zip(group, trafs, patches)):
                if args.base == "implicit" and j:
                    k = max(chunked[j - 1])
                    base = data_at + chunk_at[(j - 1, k)] + sum(x["size"] for x in chunked[j - 1][k])
                for place, k in zip(where, sorted(chunked[j])):
                    struct.pack_into(">i", moof, at + place, data_at + chunk_at[(j, k)] - base)
                firsts.append((tr, ss[0]["dts"], moof_at, at))
                at += len(t)
            out += moof + mdat
            if args.free:
                out += box(b"free", bytes(8))
        written.append((out, firsts, unit))

    def sidx(tr, first_offset, version=0):
        refs = b""
        for out, firsts, unit in written:
            ss = [s for t, xs in unit if t is tr for s in xs]
            dur = sum(s["dur"] for s in ss)
            refs += struct.pack(">III", len(out), dur, 0x90000000)
        ept = min(s["dts"] + s["cts"] for s in tr.samples)
        return full(b"sidx", version, 0, struct.pack(">II", tr.id, tr.timescale),
                    struct.pack(">II", ept, first_offset), struct.pack(">HH", 0, len(written)), refs)

    indexed = {"none": [], "first": [lead], "each": tracks}[args.sidx]
    sizes = [len(sidx(tr, 0)) for tr in indexed]
    index = b"".join(sidx(tr, sum(sizes[i + 1:])) for i, tr in enumerate(indexed))

    out = bytearray(head + index)
    moofs = {tr.id: [] for tr in tracks}
    for frag, firsts, unit in written:
        base = len(out)
        frag = bytearray(frag)
        if args.base == "explicit":
            # The explicit base data offset of every traf: its moof's absolute offset.
            for tr, dts, moof_at, traf_at in firsts:
                # tfhd's base data offset; the trun's data offset is from the moof, as written.
                struct.pack_into(">Q", frag, moof_at + traf_at + 24, base + moof_at)
        for tr, dts, moof_at, traf_at in firsts:
            moofs[tr.id].append((dts, base + moof_at))
        out += frag
    if args.mfra:
        tfras = b""
        for tr in tracks:
            entries = moofs[tr.id]
            # v1: 64-bit time and moof offset, then 1-byte traf, trun and sample numbers.
            tfras += full(b"tfra", 1, 0, struct.pack(">II", tr.id, 0), struct.pack(">I", len(entries)),
                          b"".join(struct.pack(">QQBBB", dts, off, 1, 1, 1) for dts, off in entries))
        mfro_size = 16
        mfra_size = 8 + len(tfras) + mfro_size
        out += box(b"mfra", tfras, full(b"mfro", 0, 0, struct.pack(">I", mfra_size)))
    open(args.dst, "wb").write(out)


main()
