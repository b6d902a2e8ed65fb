#!/usr/bin/env bash
# Makes the bundled sample, samples/sample.mkv, with Debian's ffmpeg tool and
# the project's own VobSub writer (tests/media/make-vobsub.py): what the host
# tool plays when it is given no file, so it shows every subsystem at work.
# Everything is synthetic and deterministic (test sources, single-threaded
# encoders, bit-exact flags), so running this again gives the same bytes on
# the same ffmpeg version.
#
# Recipe: 5 s in Matroska of
#   stream 0  H.264 High 640x360 25 fps (libx264 veryfast, CRF 30, GOP 50,
#             2 B-frames) from testsrc2, stored as avcC: the engine converts
#             it to start-code form
#   stream 1  AAC-LC 5.1 48 kHz 192 kb/s, each channel its own tone (front
#             left 440 Hz, front right 554 Hz, centre 659 Hz, LFE 110 Hz,
#             surround left 880 Hz, surround right 988 Hz), English, "5.1":
#             a stereo player hears the engine's downmix
#   stream 2  SubRip subtitles, English, three cues
#   stream 3  ASS subtitles, English, "Styled", the default subtitle track:
#             a serif title at the top set in DejaVu Serif, which the file
#             carries as stream 5, and bottom lines in the renderer's default
#             font (Noto Sans), one of them turned and coloured
#   stream 4  DVD bitmap subtitles, English, "DVD" (720x480 frame, three
#             framed boxes), written by make-vobsub.py
#   stream 5  attachment DejaVuSerif.ttf (fonts-dejavu-core)
# and two chapters, "Intro" at 0 s and "Part 2" at 2.5 s.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/samples/sample.mkv}
mkdir -p "$(dirname "$out")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat >"$tmp/cues.srt" <<'EOF2'
1
00:00:00,500 --> 00:00:02,000
Hello from the bundled sample.

2
00:00:02,500 --> 00:00:04,000
Second cue, <i>in italics</i>.

3
00:00:04,000 --> 00:00:04,900
Last cue.
EOF2

cat >"$tmp/styled.ass" <<'EOF2'
[Script Info]
ScriptType: v4.00+
PlayResX: 640
PlayResY: 360
WrapStyle: 0
ScaledBorderAndShadow: yes

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,Noto Sans,26,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,1,2,20,20,18,1
Style: Title,DejaVu Serif,32,&H0040D0FF,&H000000FF,&H00302010,&H80000000,1,0,0,0,100,100,0,0,1,2,1,8,20,20,16,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.40,0:00:04.60,Title,,0,0,0,,libzntplay sample
Dialogue: 0,0:00:00.80,0:00:02.40,Default,,0,0,0,,Subtitles drawn by libass through the engine
Dialogue: 0,0:00:02.60,0:00:04.60,Default,,0,0,0,,{\frz8\c&H80FF80&}A turned, green line{\r} and a plain one
EOF2

cat >"$tmp/chapters.txt" <<'EOF2'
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
EOF2

python3 "$here/tests/media/make-vobsub.py" "$tmp/dvd"

tones="0.3*sin(2*PI*440*t)|0.3*sin(2*PI*554*t)|0.3*sin(2*PI*659*t)|0.3*sin(2*PI*110*t)|0.2*sin(2*PI*880*t)|0.2*sin(2*PI*988*t)"
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i testsrc2=size=640x360:rate=25:duration=5 \
  -f lavfi -i "aevalsrc=$tones:s=48000:d=5:c=5.1" \
  -i "$tmp/cues.srt" \
  -i "$tmp/styled.ass" \
  -i "$tmp/dvd.idx" \
  -f ffmetadata -i "$tmp/chapters.txt" \
  -map 0:v -map 1:a -map 2:s -map 3:s -map 4:s -map_metadata 5 -map_chapters 5 \
  -c:v libx264 -threads 1 -preset veryfast -crf 30 -g 50 -bf 2 -pix_fmt yuv420p \
  -c:a aac -b:a 192k \
  -c:s:0 srt -c:s:1 copy -c:s:2 copy \
  -attach /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf -metadata:s:t:0 mimetype=application/x-truetype-font \
  -metadata title="libzntplay sample" \
  -metadata:s:v:0 language=und \
  -metadata:s:a:0 language=eng -metadata:s:a:0 title=5.1 \
  -metadata:s:s:0 language=eng \
  -metadata:s:s:1 language=eng -metadata:s:s:1 title=Styled \
  -metadata:s:s:2 language=eng -metadata:s:s:2 title=DVD \
  -disposition:v:0 default -disposition:a:0 default \
  -disposition:s:0 0 -disposition:s:1 default -disposition:s:2 0 \
  -fflags +bitexact -flags:v +bitexact -flags:a +bitexact \
  "$out"
echo "$out: $(stat -c %s "$out") bytes" >&2
