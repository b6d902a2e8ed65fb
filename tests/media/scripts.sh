# Subtitles in scripts that the default font (Noto Sans) lacks, sourced by
# scripts/make-media.sh (ff, BE, $out, $tmp). No font attachment: each line
# needs a font of the system font folder the tests name (the build's
# system-fonts/, a few of Debian's Noto files; tests/CMakeLists.txt).
#
# subs-scripts.mkv: stream 0 SubRip, one line a second from 0 s: Japanese,
# Korean, simplified Chinese, Arabic (two words, right to left), Devanagari
# (conjuncts), Thai, Hebrew, Latin mixed with Chinese and Korean. Stream 1
# an ASS script (1280x720) whose style asks for a family that no font has,
# with Latin and Japanese in one line at 0.5 s.
cat >"$tmp/scripts.srt" <<'SRT'
1
00:00:00,000 --> 00:00:01,000
日本語の字幕です

2
00:00:01,000 --> 00:00:02,000
안녕하세요

3
00:00:02,000 --> 00:00:03,000
简体中文字幕

4
00:00:03,000 --> 00:00:04,000
مرحبا بالعالم

5
00:00:04,000 --> 00:00:05,000
नमस्ते दुनिया

6
00:00:05,000 --> 00:00:06,000
สวัสดีครับ

7
00:00:06,000 --> 00:00:07,000
שלום עולם

8
00:00:07,000 --> 00:00:08,000
Tokyo 東京 and Seoul 서울
SRT
cat >"$tmp/scripts.ass" <<'ASS'
[Script Info]
ScriptType: v4.00+
PlayResX: 1280
PlayResY: 720
WrapStyle: 0
ScaledBorderAndShadow: yes

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Missing,Imaginary Sans,52,&H0080FFFF,&H000000FF,&H00402000,&H80000000,0,0,0,0,100,100,0,0,1,2.5,1,2,64,64,40,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.00,0:00:01.00,Missing,,0,0,0,,Imaginary 日本語
ASS
ff -i "$tmp/scripts.srt" -i "$tmp/scripts.ass" -map 0 -map 1 -c copy "${BE[@]}" "$out/subs-scripts.mkv"
