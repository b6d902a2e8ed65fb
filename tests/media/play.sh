# Playback media, sourced by scripts/make-media.sh ($out, $tools).

# play-sample.mkv: the bundled sample made afresh by scripts/make-sample.sh
# (H.264, 5.1 AAC, ASS with an attachment-only font, DVD and SubRip
# subtitles; the recipe is in that script).
"$tools/../../scripts/make-sample.sh" "$out/play-sample.mkv" 2>/dev/null

# play-nodecoder.mkv: the same file with the video track's codec ID
# V_MPEG4/ISO/AVC changed in place to V_MPEG4/ISO/ZZZ (same length, so the
# element sizes stay): FFmpeg knows no such codec, the stream is a video
# stream of codec "none", and VideoCodec.nOpen finds no decoder for it.
python3 - "$out/play-sample.mkv" "$out/play-nodecoder.mkv" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
assert data.count(b"V_MPEG4/ISO/AVC") == 1
open(sys.argv[2], "wb").write(data.replace(b"V_MPEG4/ISO/AVC", b"V_MPEG4/ISO/ZZZ"))
PY

# play-onefps.mp4: 12 pictures at one a second (H.264 160x120, the last at
# 11 s, each lasting 1 s: the pictures end at 12 s) with 12.5 s of AAC, so
# the container is half a second longer than the pictures. Played without
# its sound, the file is whole: its pictures end within a second of the
# container's end, though the last one starts 1.5 s before it.
ff -f lavfi -i testsrc2=size=160x120:rate=1:duration=12 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=12.5 \
  -fps_mode passthrough -c:v libx264 -threads 1 -preset ultrafast -g 12 -pix_fmt yuv420p -video_track_timescale 1000 \
  -c:a aac -b:a 64k "${BE[@]}" "$out/play-onefps.mp4"

# play-vp9-zeroed.ivf: 1 s of VP9 320x240 in IVF with every frame's bytes
# zeroed in place (sizes and times kept): the stream's parameters come from
# the IVF header, so the decoder opens, but no frame has a valid frame marker
# and no picture ever comes out.
ff -f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v libvpx-vp9 -threads 1 -row-mt 0 -deadline realtime \
  -cpu-used 8 -g 25 -b:v 300k -pix_fmt yuv420p "${BE[@]}" "$tmp/vp9.ivf"
python3 - "$tmp/vp9.ivf" "$out/play-vp9-zeroed.ivf" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
assert data[:4] == b"DKIF"
at = struct.unpack_from("<H", data, 6)[0]  # header length
frames = 0
while at + 12 <= len(data):
    size = struct.unpack_from("<I", data, at)[0]
    data[at + 12:at + 12 + size] = bytes(size)
    at += 12 + size
    frames += 1
assert frames == 25 and at == len(data)
open(sys.argv[2], "wb").write(data)
PY

# h264-refused.mkv: h264.mkv with its avcC record cut to the one byte 01 (the
# rest becomes an EBML Void): the first byte still chooses h264_mp4toannexb,
# whose set-up fails on it, so the engine logs the refusal and the stream's
# length-prefixed packets pass unconverted.
cp "$out/h264.mkv" "$out/h264-refused.mkv"
py short-codec-private.py "$out/h264-refused.mkv" V_MPEG4/ISO/AVC 01
