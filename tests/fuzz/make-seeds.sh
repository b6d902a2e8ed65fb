#!/usr/bin/env bash
# Makes the fuzz targets' seed corpora: first the demuxer targets'
# (tests/fuzz/corpus/demuxer/ and demuxer_jvm/, the same files) with
# Debian's ffmpeg tool: a fifth of a second of the test pattern and a tone,
# tiny frames, in each container the engine meets, every one behind the
# 16-byte steering header of demuxer_fuzz.cpp (demuxer_jvm_fuzz.cpp reads
# it the same way, with the host's faults in place of the C source's).
# The files are committed; run this again only to change them on purpose.
# The corpora also hold, under libFuzzer's names (the SHA-1 of their bytes,
# no extension), the inputs that long runs found with new coverage, merged
# in with -merge=1; this script leaves those alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/corpus/demuxer
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
BE=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1)
V=(-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.2)
A=(-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.2)
X264=(-c:v libx264 -threads 1 -preset veryfast -g 5 -bf 2 -pix_fmt yuv420p)
printf '1\n00:00:00,000 --> 00:00:00,150\nfuzz\n' >"$tmp/s.srt"

ff "${V[@]}" "${A[@]}" "${X264[@]}" -c:a aac -b:a 16k "${BE[@]}" "$tmp/h264.mp4"
ff -i "$tmp/h264.mp4" -i "$tmp/s.srt" -map 0 -map 1 -c copy -c:s srt "${BE[@]}" "$tmp/h264-srt.mkv"
ff -i "$tmp/h264.mp4" -c copy -bsf:v h264_mp4toannexb "${BE[@]}" "$tmp/h264.ts"
ff "${V[@]}" -c:v libx265 -preset ultrafast -x265-params "pools=1:frame-threads=1:log-level=error" \
  "${BE[@]}" "$tmp/hevc.mkv"
ff "${V[@]}" -c:v mpeg4 -threads 1 -bf 1 -g 5 "${BE[@]}" "$tmp/mpeg4.avi"
ff "${V[@]}" "${A[@]}" -c:v libvpx-vp9 -deadline realtime -threads 1 -c:a libopus -b:a 8k "${BE[@]}" "$tmp/vp9.webm"
ff "${V[@]}" "${A[@]}" -c:v mpeg2video -c:a mp2 -b:a 32k "${BE[@]}" "$tmp/mpeg2.mpg"
ff "${V[@]}" "${A[@]}" -c:v flv1 -c:a pcm_s16le "${BE[@]}" "$tmp/flv1.flv"
ff "${A[@]}" -c:a flac "${BE[@]}" "$tmp/tone.flac"
ff "${A[@]}" -c:a pcm_s16le "${BE[@]}" "$tmp/tone.wav"
# Interlaced H.264 (MBAFF, top field first: the test pattern at 50 pictures
# a second woven into 25 frames), for deinterlacing; named to sort after
# every other seed, so the streams before it keep their numbers.
ff -f lavfi -i "testsrc2=size=64x48:rate=50,interlace=scan=tff" -frames:v 5 "${X264[@]}" \
  -flags:v +ildct+ilme+bitexact -top 1 -x264-params tff=1 -fflags +bitexact -map_metadata -1 "$tmp/zz-interlaced.ts"
# H.264 whose pictures carry closed captions (tests/media/make-captions.py:
# its first 1.6 s, the pop-on captions of CC1 and CC3), for the caption
# intake of the decoder targets; named to sort last.
ff -f lavfi -i testsrc2=size=96x64:rate=30:duration=1.6 "${X264[@]}" -g 30 "${BE[@]}" -f h264 "$tmp/cc-plain.h264"
mkvmerge -q --engage no_variable_data -o "$tmp/cc-plain.mkv" --default-duration 0:30fps "$tmp/cc-plain.h264"
ffprobe -v error -show_entries packet=pts -of csv=p=0 "$tmp/cc-plain.mkv" >"$tmp/cc.pts"
python3 "$here/../media/make-captions.py" h264 "$tmp/cc-plain.h264" "$tmp/cc.h264" --pts "$tmp/cc.pts"
mkvmerge -q --engage no_variable_data -o "$tmp/cc.mkv" --default-duration 0:30fps "$tmp/cc.h264"
ff -i "$tmp/cc.mkv" -c copy "${BE[@]}" "$tmp/zzz-captions.ts"
rm "$tmp"/cc-plain.* "$tmp"/cc.*
ff -i "$tmp/s.srt" -c:s ass "${BE[@]}" "$tmp/subs.ass"
ff -i "$tmp/s.srt" -c:s ssa "${BE[@]}" "$tmp/subs.ssa"
ff -i "$tmp/s.srt" -c:s webvtt "${BE[@]}" "$tmp/subs.vtt"
# Bitmap subtitles: the DVD pictures of tests/media/make-vobsub.py in
# Matroska, and re-encoded as DVB subtitles in MPEG-TS.
python3 "$here/../media/make-vobsub.py" "$tmp/vobsub"
ff -i "$tmp/vobsub.idx" -c:s copy "${BE[@]}" "$tmp/dvd.mkv"
ff -i "$tmp/vobsub.idx" -c:s dvbsub "${BE[@]}" -f mpegts "$tmp/dvb.ts"
rm "$tmp/vobsub.idx" "$tmp/vobsub.sub"
# PGS: the small stream of tests/media/make-pgs.py in Matroska.
python3 "$here/../media/make-pgs.py" --small "$tmp/pgs.sup"
mkvmerge -q --engage no_variable_data -o "$tmp/pgs.mkv" "$tmp/pgs.sup"
rm "$tmp/pgs.sup"
# The codecs that pack for passthrough, a tenth of a second of stereo each
# (named to sort last, so the streams of the files above keep their numbers).
A48=(-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.1 -ac 2)
ff "${A48[@]}" -c:a ac3 -b:a 96k "${BE[@]}" "$tmp/zpass-ac3.mkv"
ff "${A48[@]}" -c:a eac3 -b:a 96k "${BE[@]}" "$tmp/zpass-eac3.mkv"
ff "${A48[@]}" -c:a dca -strict -2 "${BE[@]}" "$tmp/zpass-dts.mkv"
ff "${A48[@]}" -c:a truehd -strict -2 "${BE[@]}" "$tmp/zpass-truehd.mkv"
ff "${A48[@]}" -c:a mlp -strict -2 "${BE[@]}" "$tmp/zpass-mlp.mkv"
# Teletext (tests/media/make-teletext.py's main stream: pages 888 and 777,
# replaced, erased, a packet without a PTS), named to sort after every other.
python3 "$here/../media/make-teletext.py" "$tmp/zzzz-teletext.ts" main

for dir in "$out" "$here/corpus/demuxer_jvm"; do
  mkdir -p "$dir"
  rm -f "$dir"/*.*
done
# Header: plain reads, no faults, a 1024-byte first packet buffer, three
# seeks (0.1 s, 0, -0.05 s); then the variations of the first file below.
seed() {  # seed NAME HEADER-HEX FILE
  { printf "$(echo "$2" | sed 's/../\\x&/g')"; cat "$3"; } >"$out/$1"
  cp "$out/$1" "$here/corpus/demuxer_jvm/$1"
}
plain=000000000000000600 # read sizes, failures, flags, buffer, dropped streams
seeks=0a000000fbff00
for f in "$tmp"/*; do
  seed "$(basename "$f")" "$plain$seeks" "$f"
done
seed h264-srt-188.mkv 050000000000000300${seeks} "$tmp/h264-srt.mkv"          # 188-byte reads
seed h264-fail3.ts 000300010000000600${seeks} "$tmp/h264.ts"                 # an I/O error from read 3
seed h264-throw5.mp4 000000000500000600${seeks} "$tmp/h264.mp4"              # one byte more reported than read (the host: a throw), from read 5
seed h264-noseek.mp4 000000000000030602${seeks} "$tmp/h264.mp4"              # size unknown, seeks fail, stream 1 off
seed h264-abort.mkv 000000000000280000${seeks} "$tmp/h264-srt.mkv"           # abort mid-way, a 16-byte first buffer

# The decoder targets' seeds (tests/fuzz/corpus/decoder/ and decoder_jvm/,
# the same inputs: the two share their layout): stream k of the
# corpus's audio and video streams, forty real packets, a flush, more
# packets, a drain; the window variations below (header bytes in
# decoder_fuzz.cpp).
for dec in "$here/corpus/decoder" "$here/corpus/decoder_jvm"; do
rm -f "$dec"/stream* "$dec"/pass* "$dec"/captions* "$dec"/range* "$dec"/hdr-*
mkdir -p "$dec"
python3 - "$dec" <<'PY'
import sys
out = sys.argv[1]
ops = bytes([0] * 40 + [5] + [0] * 10 + [6])
windows = [
    bytes([0, 0, 0, 0, 0, 0, 0]),         # as asked
    bytes([0, 1, 0, 0, 0, 0, 0]),         # reports YV12 whatever was asked
    bytes([0, 3, 8, 0, 0, 0, 0]),         # RGBX, 8-pixel stride
    bytes([0, 2, 0, 0, 16, 0, 0]),        # RGBA, 16 rows
    bytes([16, 0, 0, 0, 0, 0, 2 | 8]),    # RGBX only, first lock fails, a frame outlives its decoder
    bytes([6, 4, 0, 0, 0, 0, 0]),         # RGB 565; float PCM and hurry for audio/video
]
for k in range(24):
    w = windows[k % len(windows)]
    open(f"{out}/stream{k:02d}", "wb").write(bytes([k]) + w + ops)
# The passthrough packer (byte 1 bit 5) on passthrough stream k of the five,
# at DTS-HD rate choice r (byte 2): real packets, damaged ones (op 3: four
# bytes at an offset), a flush, a packet of input bytes (op 4), a drain.
damaged = bytes([3, 6, 0, 0xff, 0xff, 0xff, 0xff, 3, 0, 0, 0, 0, 0, 0])
junk = bytes([4, 12, 0]) + bytes([0x0b, 0x77, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0]) + bytes([0, 0, 0, 0])
for k in range(5):
    for r in (0, 2):
        ops = bytes([0] * 30) + damaged + bytes([5]) + bytes([0] * 10) + junk + bytes([0] * 5 + [6])
        open(f"{out}/pass{k}-{r}", "wb").write(bytes([k, 32, r, 0, 0, 0, 0, 0]) + ops)
# Dynamic range switched between packets (op 7 on an audio stream, mode in
# bits 3-4): night, a flush, full range, a mode refused, back to the
# stream's own, with 16-bit downmixed and float PCM. On a video stream the
# same bytes are window and deinterlacing changes.
ops = bytes([0] * 8 + [7 | 8] + [0] * 8 + [5, 7 | 16] + [0] * 4 + [7 | 24, 7] + [0] * 4 + [6])
for k in range(24):
    open(f"{out}/range{k:02d}", "wb").write(bytes([k, 1 if k % 2 else 2, 0, 0, 0, 0, 0, 0]) + ops)
# Caption intake: the captioned stream (22, the last of the corpus's audio
# and video streams), its data shown in CC1; in CC3 with a flush while the
# pop-on caption loads; in CC2, deinterlaced at field rate, with 608 bytes
# written over the packets at offset 40 (the caption SEI of a small picture).
cc = 22
open(f"{out}/captions-cc1", "wb").write(bytes([cc, 0, 0, 0, 0, 0, 0, 0]) + bytes([0] * 48 + [6]))
open(f"{out}/captions-cc3-flush", "wb").write(bytes([cc, 0, 0, 0, 0, 0, 0, 0x40]) + bytes([0] * 20 + [5] + [0] * 30 + [6]))
damaged = bytes([3, 40, 0, 0x94, 0x2C, 0x80, 0x80])
open(f"{out}/captions-cc2-damaged", "wb").write(bytes([cc, 0x80, 0, 0, 0, 0, 0, 0x20]) + (bytes([0] * 5) + damaged) * 6 + bytes([0] * 10 + [6]))
# Frame-rate matching switched between pictures (op 5, bit 6: no flush):
# always, seamless with the rate call only, off, a refused strategy, then
# always with a flush, over the captioned stream's pictures.
on, off, seamless_rate_only, refused, on_flushed = 5 | 3 << 3 | 64, 5 | 1 << 3 | 64, 5 | 2 << 3 | 64 | 128, 5 | 4 << 3 | 64, 5 | 3 << 3
open(f"{out}/match-rate", "wb").write(bytes([cc, 0, 0, 0, 0, 0, 0, 0]) + bytes([on] + [0] * 12 + [seamless_rate_only]
    + [0] * 12 + [off] + [0] * 6 + [refused, on_flushed] + [0] * 12 + [6]))
# The HDR screen (over the core): the first video stream's pictures retagged
# as PQ, and as HLG, shown on an HDR screen (the stride operation's bit 14),
# ten packets and a drain (a millisecond each: the HDR conversion needs no
# tone-mapping tables).
for name, tags in (("hdr-pq", 1), ("hdr-hlg", 2)):
    open(f"{out}/{name}", "wb").write(bytes([0] * 8) + bytes([7 | tags << 6, 0, 0x40]) + bytes([0] * 10 + [6]))
PY
done
# Tone mapping over the core, whose tables the target makes cheaply in place
# of swscale (decoder_fuzz.cpp): its JVM twin's would be swscale's, seconds
# each, so these are the core target's alone. The first video stream's
# pictures retagged and shown on an SDR screen (the stride's bit 15): PQ;
# HLG with a light level; PQ and HLG through seven light levels, a packet
# each, more descriptions than the process keeps tables for. On the HDR screen: a
# window that refuses the dataspace (the stride's bit 13), and one that
# reports YV12 buffers (byte 2), both tone-mapped for SDR.
python3 - "$here/corpus/decoder" <<'PY'
import sys
out = sys.argv[1]
head = bytes([0] * 8)
def stride(tags, high):
    return bytes([7 | tags << 6, 0, high])
open(f"{out}/tonemap-pq", "wb").write(head + stride(1, 0x80) + bytes([0] * 10 + [6]))
open(f"{out}/tonemap-hlg-light", "wb").write(head + stride(2, 0x83) + bytes([0] * 10 + [6]))
lights = stride(1, 0x81) + b"".join(bytes([0]) + stride(1 + k % 2, k) for k in (2, 3, 4, 5, 6, 7))
open(f"{out}/tonemap-lights", "wb").write(head + lights + bytes([0, 6]))
open(f"{out}/hdr-refused", "wb").write(head + stride(1, 0x60) + bytes([0] * 10 + [6]))
open(f"{out}/hdr-yv12", "wb").write(bytes([0, 0, 1, 0, 0, 0, 0, 0]) + stride(2, 0x40) + bytes([0] * 10 + [6]))
PY

# The subtitle targets' seeds (tests/fuzz/corpus/subtitles/ and
# subtitles_jvm/, the same inputs): subtitle stream k of the first eight, in the
# corpus's file order (DVB, DVD, SubRip in Matroska, PGS, SubRip, ASS, SSA,
# WebVTT), default size 720x576, six real packets, composites into 320x240
# at times across the events, a placement, a scale, one composite into a
# padded 640x360 bitmap, a track reopened with the fonts readied again
# (header and operations in subtitles_fuzz.cpp; the size, placement, scale
# and reopen operations are marked, 0xA8 added, so the core target takes
# their values).
# A text track also gets a packet of its own with override tags, a drawing
# and a clip, shown from 0.1 s for 3 s, in the form its decoder takes.
for sub in "$here/corpus/subtitles" "$here/corpus/subtitles_jvm"; do
rm -f "$sub"/stream*
mkdir -p "$sub"
python3 - "$sub" <<'PY'
import struct, sys
out = sys.argv[1]
for k in range(8):
    ops = b"".join(struct.pack("<BH", 0, 0) for _ in range(6))
    tagged = (r"{\fs40\bord2\blur1\be1\fax0.1\fsp2\t(0,500,\fscx120\fscy120)\pos(10,10)}Tag\N"
              r"{\rDefault\frx10\fn@Sans\clip(m 0 0 l 10 0 10 10)}x{\p1}m 0 0 l 8 0 8 8{\p0}").encode()
    if k in (5, 6):  # ASS, SSA: the Matroska form of an event
        tagged = b"100,0,Default,,0,0,0,," + tagged  # read order 100: 0 is the real event's
    if k in (2, 4, 5, 6, 7):
        ops += struct.pack("<BH", 2, len(tagged)) + tagged + struct.pack("<iH", 100, 3000)
    mark = 0xA8
    for t in (100, 600, 1200, 2000, 3100, 3500):
        ops += struct.pack("<BiHHb", mark + 3, t, 320, 240, 0)
    ops += struct.pack("<B6h", mark + 5, 10, 20, 300, 200, 320, 240)
    ops += bytes([mark + 6, 4]) + struct.pack("<BiHHb", mark + 3, 700, 640, 360, 16)
    ops += bytes([mark + 7, 1]) + struct.pack("<BH", 0, 0) + struct.pack("<BiHHb", mark + 3, 50, 100, 50, 0)
    open(f"{out}/stream{k}", "wb").write(struct.pack("<BHH", k, 720, 576) + ops)
# The teletext stream, ninth: its first subtitle page (default width 720,
# modulo 4 0) and page 777 (722), every real packet, composites across the
# pages, a flush, its packets again from a reopen, a packet of input bytes
# in the decoder's form (data identifier 0x10, stuffing units).
for name, width in (("stream8", 720), ("stream8-777", 722)):
    ops = b"".join(struct.pack("<BH", 0, 0) for _ in range(8))
    for t in (0, 600, 1600, 2500, 3500, 4200):
        ops += struct.pack("<BiHHb", 0xA8 + 3, t, 320, 240, 0)
    ops += bytes([7, 0]) + bytes([7, 1]) + b"".join(struct.pack("<BH", 0, 0) for _ in range(3))
    junk = bytes([0x10]) + bytes([0xFF, 0x2C] + [0xFF] * 44) * 3
    ops += struct.pack("<BH", 2, len(junk)) + junk + struct.pack("<iH", 100, 0)
    ops += struct.pack("<BiHHb", 0xA8 + 3, 100, 320, 240, 0)
    open(f"{out}/{name}", "wb").write(struct.pack("<BHH", 8, width, 576) + ops)
PY
done
