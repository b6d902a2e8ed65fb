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
