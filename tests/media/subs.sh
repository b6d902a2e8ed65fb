# Subtitle media, sourced by scripts/make-media.sh (ff, BE, py, $out, $tmp).
#
# The fonts: the tests and the host tool give the renderer Noto Sans
# (fonts-noto-core) as its default font. DejaVu Serif (fonts-dejavu-core) and
# Noto Sans Hebrew reach libass only as Matroska attachments, so a line set
# in either shows whether attachments are loaded: without them libass falls
# back to the default font, never to a font of the system.
zsub_fonts=(/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf
  /usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf)

# subs-text.mkv: text only, no video. Stream 0: an ASS script (640x360)
# with one subject per second: the default style; bold, italic, underline,
# strike-out, colour and transparency overrides; positioned, aligned and
# rotated lines; the serif style whose font is only an attachment; a
# right-to-left Hebrew line with digits; a long line that wraps; an opaque
# box, a blur and a vector drawing. Stream 1: SubRip cues on the same
# subjects as far as SubRip has them (the engine lays these out with its
# own 1280x720 header). Streams 2 and 3: the two font attachments.
cat >"$tmp/text.ass" <<'EOF'
[Script Info]
ScriptType: v4.00+
PlayResX: 640
PlayResY: 360
WrapStyle: 0
ScaledBorderAndShadow: yes

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,Noto Sans,28,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,1,2,20,20,16,1
Style: Serif,DejaVu Serif,30,&H0080FFFF,&H000000FF,&H00202060,&H80000000,0,0,0,0,100,100,0,0,1,2,0,2,20,20,16,1
Style: Hebrew,Noto Sans Hebrew,30,&H00FFFFFF,&H000000FF,&H00603000,&H80000000,0,0,0,0,100,100,0,0,1,2,0,2,20,20,16,177
Style: Box,Noto Sans,24,&H00FFFFFF,&H000000FF,&H00804000,&HA0000000,0,0,0,0,100,100,0,0,3,4,2,5,20,20,16,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,Default style, bottom centre
Dialogue: 0,0:00:01.50,0:00:02.50,Default,,0,0,0,,{\b1}Bold{\b0} {\i1}italic{\i0} {\u1}under{\u0} {\s1}struck{\s0}\N{\c&H00FFFF&}yellow{\r} {\1a&H80&\3a&H80&}half{\r} {\3c&H0000FF&\bord4}red edge
Dialogue: 0,0:00:02.50,0:00:03.50,Default,,0,0,0,,{\an7\pos(12,10)}top left
Dialogue: 1,0:00:02.50,0:00:03.50,Default,,0,0,0,,{\an9\fs20}top right, margins
Dialogue: 2,0:00:02.50,0:00:03.50,Default,,0,0,0,,{\an5\pos(320,180)\frz20\fscx150}turned
Dialogue: 0,0:00:03.50,0:00:04.50,Serif,,0,0,0,,Serif only as an attachment
Dialogue: 0,0:00:04.50,0:00:05.50,Hebrew,,0,0,0,,שלום עולם 2024, מימין לשמאל
Dialogue: 0,0:00:05.50,0:00:06.50,Default,,0,0,0,,This line is far too long for one row at this size, so libass wraps it onto the rows below
Dialogue: 0,0:00:06.50,0:00:07.50,Box,,0,0,0,,{\blur1}An opaque box
Dialogue: 1,0:00:06.50,0:00:07.50,Default,,0,0,0,,{\an7\pos(40,40)\p1\1c&H40C0FF&\bord1}m 0 0 l 80 0 80 40 40 60 0 40{\p0}
EOF
cat >"$tmp/text.srt" <<'EOF'
1
00:00:00,500 --> 00:00:01,500
Plain SubRip cue

2
00:00:01,500 --> 00:00:02,500
<b>Bold</b>, <i>italic</i>, <u>underlined</u>, <font color="#ff8000">orange</font>

3
00:00:02,500 --> 00:00:03,500
First row
second row

4
00:00:03,500 --> 00:00:04,500
<font face="DejaVu Serif">Serif by name, from the attachment</font>

5
00:00:04,500 --> 00:00:05,500
<font face="Noto Sans Hebrew">שלום עולם 2024, מימין לשמאל</font>

6
00:00:05,500 --> 00:00:06,500
A SubRip cue that is much too long for one row of the picture wraps onto a second row
EOF
ff -i "$tmp/text.ass" -i "$tmp/text.srt" -map 0 -map 1 -c copy \
  -attach "${zsub_fonts[0]}" -metadata:s:t:0 mimetype=application/x-truetype-font \
  -attach "${zsub_fonts[1]}" -metadata:s:t:1 mimetype=application/x-truetype-font \
  "${BE[@]}" "$out/subs-text.mkv"

# subs-dvb.ts: DVB subtitles in MPEG-TS with a 720x576 MPEG-2 video (black,
# 5 s). ffmpeg re-encodes a VobSub pair (make-vobsub.py's three framed boxes
# on a 720x480 frame) with its dvbsub encoder, which has no display
# definition segment: the decoder assumes 720x576. ffmpeg writes each
# subtitle twice, the second time with no regions at its end, so the stream
# alternates pictures and clears; each has a 30 s page time-out.
py make-vobsub.py "$tmp/dvb-src"
ff -f lavfi -i color=c=black:size=720x576:rate=25:duration=5 -i "$tmp/dvb-src.idx" -map 0 -map 1 \
  -c:v mpeg2video -c:s dvbsub "${BE[@]}" -f mpegts "$out/subs-dvb.ts"

# subs-pgs.mkv: PGS (HDMV presentation graphics) 1920x1080, made by
# make-pgs.py (the segment layout and run-length code are described there):
# a framed box with half-transparent bars at 0.5 s, a clear at 1.5 s, two
# objects in two windows at 2.0 s, an alpha ramp with transparent holes at
# 3.0 s, a clear at 4.0 s. mkvmerge stores one display set per block
# (S_HDMV/PGS).
py make-pgs.py "$tmp/pgs.sup"
mkvmerge -q --engage no_variable_data -o "$out/subs-pgs.mkv" "$tmp/pgs.sup"
