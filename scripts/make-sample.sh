#!/usr/bin/env bash
# Makes the bundled sample, samples/sample.mkv, with Debian's ffmpeg tool: what
# the host tool looks at when it is given no file. Everything is synthetic and
# deterministic (test sources, single-threaded encoder, bit-exact flags), so
# running this again gives the same bytes on the same ffmpeg version.
#
# Recipe: 5 s in Matroska of
#   stream 0  H.264 High 640x360 25 fps (libx264 veryfast, CRF 30, GOP 50,
#             2 B-frames) from testsrc2, stored as avcC: the engine converts
#             it to start-code form
#   stream 1  AAC-LC stereo 48 kHz 64 kb/s, a 440 Hz sine, English, "Stereo"
#   stream 2  SubRip subtitles, English, three cues
# and two chapters, "Intro" at 0 s and "Part 2" at 2.5 s.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/samples/sample.mkv}
mkdir -p "$(dirname "$out")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat >"$tmp/cues.srt" <<'EOF'
1
00:00:00,500 --> 00:00:02,000
Hello from the bundled sample.

2
00:00:02,500 --> 00:00:04,000
Second cue, <i>in italics</i>.

3
00:00:04,000 --> 00:00:04,900
Last cue.
EOF

cat >"$tmp/chapters.txt" <<'EOF'
;FFMETADATA1
[CHAPTER]
TIMEBASE=1/1000
START=0
END=2500
title=Intro
[CHAPTER]
TIMEBASE=1/1000
START=2500
END=5000
title=Part 2
EOF

ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i testsrc2=size=640x360:rate=25:duration=5 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=5 \
  -i "$tmp/cues.srt" \
  -f ffmetadata -i "$tmp/chapters.txt" \
  -map 0:v -map 1:a -map 2:s -map_metadata 3 -map_chapters 3 \
  -c:v libx264 -threads 1 -preset veryfast -crf 30 -g 50 -bf 2 -pix_fmt yuv420p \
  -c:a aac -b:a 64k -ac 2 \
  -c:s srt \
  -metadata title="libzntplay sample" \
  -metadata:s:v:0 language=und \
  -metadata:s:a:0 language=eng -metadata:s:a:0 title=Stereo \
  -metadata:s:s:0 language=eng \
  -fflags +bitexact -flags:v +bitexact -flags:a +bitexact \
  "$out"
echo "$out: $(stat -c %s "$out") bytes" >&2
