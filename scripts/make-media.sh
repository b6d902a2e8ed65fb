#!/usr/bin/env bash
# Makes the test media with Debian's ffmpeg tool (and mkvmerge, and the
# Python helpers in tests/media/) into the folder given (the build tree's
# media/). Every file is synthetic and deterministic: test sources, fixed
# seeds, single-threaded encoders with bit-exact flags. A file that already
# exists is kept; a stamp records the script and helper versions so a changed
# recipe remakes everything.
set -euo pipefail

out=${1:?usage: make-media.sh OUTDIR}
mkdir -p "$out"
stamp="$out/.made-by"
tools=$(cd "$(dirname "$0")/../tests/media" && pwd)
parts=("$tools"/*.sh)
[ -e "${parts[0]}" ] || parts=()
self=$(cat "$0" "$tools"/*.py "${parts[@]}" | sha256sum | cut -c1-16)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$self" ]; then
  exit 0
fi
rm -f "$out"/*
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

py() { python3 "$tools/$1" "${@:2}"; }
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
# Bit-exact, single-threaded output so every machine makes the same bytes.
BE=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1)
X264=(-c:v libx264 -threads 1 -preset veryfast -g 25 -bf 2 -pix_fmt yuv420p)
X265=(-c:v libx265 -preset ultrafast -x265-params "pools=1:frame-threads=1:log-level=error:keyint=25")

# h264.mp4: 4 s of H.264 (avcC, B-frames) 320x240 25 fps and stereo AAC
# 48 kHz, the "mp4" probing path and the h264_mp4toannexb filter.
ff -f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 \
  "${X264[@]}" -c:a aac -b:a 96k -ac 2 "${BE[@]}" "$out/h264.mp4"

# h264.ts: the same streams in MPEG-TS: start codes (no filter), and the
# muxer's default 1.4 s start time.
ff -i "$out/h264.mp4" -c copy -bsf:v h264_mp4toannexb "${BE[@]}" "$out/h264.ts"

# h264.mkv: the same streams in Matroska (no start time subtracted).
ff -i "$out/h264.mp4" -c copy "${BE[@]}" "$out/h264.mkv"

# raw300k.mkv: three 600x500 gray rawvideo frames, each packet exactly
# 300000 bytes: larger than the 131072-byte transfer buffer (FFmpeg reads
# such packets straight into the packet, asking for more than 131072 bytes)
# and larger than a 262144-byte host buffer.
ff -f lavfi -i color=c=gray:size=600x500:rate=25 -frames:v 3 -pix_fmt gray -c:v rawvideo "${BE[@]}" "$out/raw300k.mkv"


# h264-start.mkv: h264.mp4 through MPEG-TS into Matroska with the TS times
# kept: a Matroska file whose start time is about 1.46 s, which is not
# subtracted from its packet times.
ff -i "$out/h264.mp4" -c copy -bsf:v h264_mp4toannexb -copyts -f mpegts "$tmp/start.ts"
ff -i "$tmp/start.ts" -c copy -copyts "${BE[@]}" "$out/h264-start.mkv"

# rotate.mp4: h264.mp4 with a display matrix turning the picture by 90
# degrees (ffmpeg 5.1's mp4 muxer turns the "rotate" tag into the tkhd matrix).
ff -i "$out/h264.mp4" -c copy -metadata:s:v rotate=90 "${BE[@]}" "$out/rotate.mp4"

# hevc.mkv: 4 s of 10-bit HEVC (hvcC, B-frames, a key frame every second)
# and 5.1 AC-3, remuxed by mkvmerge to add BT.2020/PQ colour, mastering
# display (BT.2020 primaries, D65 white, 1000 and 0.005 cd/m2) and content
# light (1000/400) metadata. no_variable_data makes mkvmerge reproducible.
ff -f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -f lavfi -i sine=frequency=300:sample_rate=48000:duration=4 \
  -filter_complex "[1:a]aformat=channel_layouts=5.1[a]" -map 0:v -map "[a]" \
  "${X265[@]}" -pix_fmt yuv420p10le -c:a ac3 -b:a 192k "${BE[@]}" "$tmp/hevc.mkv"
mkvmerge -q --engage no_variable_data -o "$out/hevc.mkv" \
  --color-matrix-coefficients 0:9 --color-primaries 0:9 --color-transfer-characteristics 0:16 --color-range 0:1 \
  --chromaticity-coordinates 0:0.708,0.292,0.170,0.797,0.131,0.046 --white-color-coordinates 0:0.3127,0.3290 \
  --max-luminance 0:1000 --min-luminance 0:0.005 --max-content-light 0:1000 --max-frame-light 0:400 "$tmp/hevc.mkv"

# hevc.ts: the same streams in MPEG-TS: start codes in the packets and in
# the extradata, so no filter.
ff -i "$out/hevc.mkv" -c copy "${BE[@]}" "$out/hevc.ts"

# hevc-short.mkv: hevc.mkv with the hvcC record cut to the three bytes
# 01 02 03 (the rest becomes an EBML Void): too short to be an hvcC, so the
# length-prefixed packets pass unfiltered.
cp "$out/hevc.mkv" "$out/hevc-short.mkv"
py short-codec-private.py "$out/hevc-short.mkv" V_MPEGH/ISO/HEVC 010203

# mpeg4.avi: 4 s of MPEG-4 part 2 with one B-frame between references, as
# ffmpeg stores it (every frame in a chunk of its own).
ff -f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -c:v mpeg4 -threads 1 -bf 1 -g 25 -q:v 8 "${BE[@]}" \
  "$out/mpeg4.avi"

# mpeg4-packed.avi: the same frames in DivX's packed form: each reference
# frame shares its chunk with the B-frame after it and the next chunk holds a
# not-coded VOP. mpeg4_unpack_bframes gives back mpeg4.avi's frames.
py pack-bframes.py "$out/mpeg4.avi" "$out/mpeg4-packed.avi"

# late.ts: an audio stream that appears after the open. Three TS files cut
# together with continuing times (-output_ts_offset; discontinuity flags
# excuse the broken continuity counters): 8 s of video alone, 2 s of video
# and AAC (its PMT lists the audio stream), 1 s of video alone padded to
# 288 KB at a constant rate. Stream analysis stops after 5 s of video, and the
# end of the file, which FFmpeg reads to estimate the duration, lists no
# audio either; the stream is added when reading meets the second PMT.
ff -f lavfi -i testsrc2=size=160x120:rate=25:duration=8 "${X264[@]}" "${BE[@]}" "$tmp/late-1.ts"
ff -f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i sine=frequency=660:sample_rate=48000:duration=2 \
  "${X264[@]}" -c:a aac -b:a 64k -ac 2 -output_ts_offset 8 -mpegts_flags +initial_discontinuity "${BE[@]}" \
  "$out/late-part2.ts"
ff -f lavfi -i testsrc2=size=160x120:rate=25:duration=1 "${X264[@]}" -muxrate 2400k -output_ts_offset 10 \
  -mpegts_flags +initial_discontinuity "${BE[@]}" "$tmp/late-3.ts"
cat "$tmp/late-1.ts" "$out/late-part2.ts" "$tmp/late-3.ts" >"$out/late.ts"
# late-part2.ts is kept: ffprobe lists no packets of a stream added after the
# open, so the late audio packets are checked against this part alone.

# subs.mkv: h264.mp4's streams with an ASS track (two styles, overlapping
# events), a SubRip track, DVD bitmap subtitles (a VobSub pair written by
# make-vobsub.py), NotoSans as a font attachment, two chapters, and titles and
# languages holding double quotes and tabs.
cat >"$tmp/subs.ass" <<'EOF'
[Script Info]
ScriptType: v4.00+
PlayResX: 320
PlayResY: 240
WrapStyle: 0

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,Noto Sans,20,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,1,2,10,10,10,1
Style: Top,Noto Sans,16,&H0000FFFF,&H000000FF,&H00000000,&H80000000,-1,0,0,0,100,100,0,0,1,1,0,8,10,10,10,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,First line
Dialogue: 0,0:00:01.00,0:00:03.00,Top,,0,0,0,,{\i1}Overlapping{\i0} top line
Dialogue: 0,0:00:02.00,0:00:03.50,Default,,0,0,0,,Second\Nof two rows
EOF
cat >"$tmp/subs.srt" <<'EOF'
1
00:00:00,500 --> 00:00:01,500
First cue

2
00:00:02,000 --> 00:00:03,000
<i>Second</i> cue
with two lines

3
00:00:03,200 --> 00:00:03,900
Third & last
EOF
printf ';FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\ntitle=Opening "cold"\topen\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=4000\ntitle=Second\tpart "B"\n' \
  >"$tmp/chapters.txt"
py make-vobsub.py "$tmp/dvd"
# The chapter titles are chapter metadata: global metadata is mapped from the
# chapter file (which has no other) instead of being dropped.
ff -i "$out/h264.mp4" -i "$tmp/subs.ass" -i "$tmp/subs.srt" -i "$tmp/dvd.idx" -i "$tmp/chapters.txt" \
  -map 0:v -map 0:a -map 1 -map 2 -map 3 -map_chapters 4 -map_metadata 4 -c copy \
  -attach /usr/share/fonts/truetype/noto/NotoSans-Regular.ttf -metadata:s:t:0 mimetype=application/x-truetype-font \
  -metadata title=$'Corpus "subs"\ttest' \
  -metadata:s:a:0 title=$'Stereo "main"\tmix' -metadata:s:a:0 language=$'en"g\tx' \
  -metadata:s:s:0 title='Styled "ASS"' -metadata:s:s:0 language=eng \
  -metadata:s:s:1 title=$'Plain\tSubRip' -metadata:s:s:1 language='c"z' \
  -metadata:s:s:2 title=DVD -metadata:s:s:2 language=eng \
  -fflags +bitexact -flags:v +bitexact -flags:a +bitexact "$out/subs.mkv"
# Each subsystem's own media: tests/media/*.sh, sourced here so they share
# the helpers and flags above (each says how its files are made).
for part in "${parts[@]}"; do
  # shellcheck source=/dev/null
  . "$part"
done
echo "$self" >"$stamp"
