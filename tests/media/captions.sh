# Closed-caption media, sourced by scripts/make-media.sh (ff, BE, py, $out,
# $tmp). tests/media/make-captions.py writes the CEA-608 byte pairs (what
# they say, and how they are carried, is in its comment) into streams that
# Debian's ffmpeg encodes; the results are remuxed without re-encoding.

# captions-h264.ts, captions-h264.mp4: 9 s of H.264 320x240 at 30 fps with
# B-frames (x264, a key frame a second), one caption SEI per picture.
# mkvmerge gives the raw stream its times (from the pictures' order counts,
# so the B-frames keep theirs); ffmpeg's raw H.264 reader cannot. The
# presentation times of the stream without captions tell the generator
# which picture is shown when.
ff -f lavfi -i testsrc2=size=320x240:rate=30:duration=9 -c:v libx264 -threads 1 -preset veryfast -g 30 -bf 2 \
  -pix_fmt yuv420p -f h264 "$tmp/cc-plain.h264"
mkvmerge -q --engage no_variable_data -o "$tmp/cc-plain.mkv" --default-duration 0:30fps "$tmp/cc-plain.h264"
ffprobe -v error -show_entries packet=pts -of csv=p=0 "$tmp/cc-plain.mkv" >"$tmp/cc.pts"
for kind in "" -708; do
  py make-captions.py h264 "$tmp/cc-plain.h264" "$tmp/cc$kind.h264" --pts "$tmp/cc.pts" ${kind:+--only-708}
  mkvmerge -q --engage no_variable_data -o "$tmp/cc$kind.mkv" --default-duration 0:30fps "$tmp/cc$kind.h264"
done
ff -i "$tmp/cc.mkv" -c copy "${BE[@]}" "$out/captions-h264.ts"
ff -i "$tmp/cc.mkv" -c copy "${BE[@]}" "$out/captions-h264.mp4"

# captions-interlaced.ts: the same captions over pictures coded interlaced
# (MBAFF, top field first, from testsrc2 at 30 frames a second): what the
# deinterlacer does with the pictures' caption data. Made as captions-h264.
ff -f lavfi -i testsrc2=size=320x240:rate=30:duration=9 -c:v libx264 -threads 1 -preset veryfast -g 30 -bf 2 \
  -flags:v +ildct+ilme -top 1 -x264-params tff=1 -pix_fmt yuv420p -f h264 "$tmp/cci-plain.h264"
mkvmerge -q --engage no_variable_data -o "$tmp/cci-plain.mkv" --default-duration 0:30fps "$tmp/cci-plain.h264"
ffprobe -v error -show_entries packet=pts -of csv=p=0 "$tmp/cci-plain.mkv" >"$tmp/cci.pts"
py make-captions.py h264 "$tmp/cci-plain.h264" "$tmp/cci.h264" --pts "$tmp/cci.pts"
mkvmerge -q --engage no_variable_data -o "$tmp/cci.mkv" --default-duration 0:30fps "$tmp/cci.h264"
ff -i "$tmp/cci.mkv" -c copy "${BE[@]}" "$out/captions-interlaced.ts"

# captions-708.ts: the same pictures whose caption data holds only CEA-708
# service packets: every 608 pair is padding.
ff -i "$tmp/cc-708.mkv" -c copy "${BE[@]}" "$out/captions-708.ts"

# captions-mpeg2.ts: the same captions in MPEG-2 video user data (ffmpeg's
# mpeg2video, 30 fps, two B-frames, a GOP of 15). The raw stream's B-frames
# get their times from ffmpeg's own parser here (genpts).
ff -f lavfi -i testsrc2=size=320x240:rate=30:duration=9 -c:v mpeg2video -bf 2 -g 15 -b:v 400k -pix_fmt yuv420p \
  "${BE[@]}" -f mpeg2video "$tmp/cc.m2v"
py make-captions.py mpeg2 "$tmp/cc.m2v" "$tmp/cc-cc.m2v"
ff -fflags +genpts -i "$tmp/cc-cc.m2v" -c copy "${BE[@]}" "$out/captions-mpeg2.ts"
