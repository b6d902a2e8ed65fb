# Interlaced media for the deinterlacing checks, sourced by
# scripts/make-media.sh (its ff, BE, X264, $out and $tmp). Broadcast-shaped
# and small: testsrc2 at 50 pictures a second woven into 25 interlaced frames
# by the `interlace` filter (each frame's first field is the earlier picture),
# so the moving bar and the rolling numbers differ between the two fields.
# x264 codes them MBAFF (`+ildct+ilme`); the field order a frame carries comes
# from `-top` (ffmpeg 5.1's libx264 takes each frame's own flag, which the
# interlace filter does not set), with x264's `tff`/`bff` for its SEI.

# i-frames: encodes SIZE, COUNT frames, field order tff|bff, into FILE.ts,
# with extra output options after.
interlaced_h264() {
  local size=$1 count=$2 order=$3 file=$4
  shift 4
  local top=1
  [ "$order" = tff ] || top=0
  ff -f lavfi -i "testsrc2=size=$size:rate=50,interlace=scan=$order" -frames:v "$count" "${X264[@]}" \
    -flags:v +ildct+ilme+bitexact -top "$top" -x264-params "$order=1" "$@" "${BE[@]}" "$file"
}

# h264-tff.ts, h264-bff.ts: 20 interlaced frames 320x240 of H.264 MBAFF in
# MPEG-TS, top field first and bottom field first.
interlaced_h264 320x240 20 tff "$out/h264-tff.ts"
interlaced_h264 320x240 20 bff "$out/h264-bff.ts"

# mpeg2-576i.ts: the DVB case: 12 interlaced frames of MPEG-2 720x576, top
# field first, field DCT and field motion, two B-frames, 16:9.
ff -f lavfi -i "testsrc2=size=720x576:rate=50,interlace=scan=tff" -frames:v 12 -c:v mpeg2video -threads 1 -bf 2 \
  -g 12 -q:v 6 -flags:v +ildct+ilme+bitexact -top 1 -aspect 16:9 "${BE[@]}" "$out/mpeg2-576i.ts"

# interlace-switch.ts: 10 progressive frames, 10 interlaced (top field
# first), 10 progressive, all 320x240 25 fps in one transport stream with
# continuing times, cut as switch.ts is: each part's SPS/PPS in band; the
# first part's pictures start at 1.48 s (the muxer's 1.4 s and two frames of
# B-frame delay), a later part's at 1.4 s plus its offset, so the offsets
# 0.48 and 0.88 make each start one frame after the last picture before.
ff -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 10 "${X264[@]}" "${BE[@]}" "$tmp/iswitch-1.ts"
interlaced_h264 320x240 10 tff "$tmp/iswitch-2.ts" -output_ts_offset 0.48 -mpegts_flags +initial_discontinuity
ff -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 10 "${X264[@]}" -output_ts_offset 0.88 \
  -mpegts_flags +initial_discontinuity "${BE[@]}" "$tmp/iswitch-3.ts"
cat "$tmp/iswitch-1.ts" "$tmp/iswitch-2.ts" "$tmp/iswitch-3.ts" >"$out/interlace-switch.ts"

# interlace-size.ts: 10 interlaced frames 320x240, then 10 interlaced
# 176x144 (bottom field first), one transport stream. Its parts are kept
# (interlace-size-1.ts, interlace-size-2.ts): the reference deinterlaces
# each on its own.
interlaced_h264 320x240 10 tff "$out/interlace-size-1.ts"
interlaced_h264 176x144 10 bff "$out/interlace-size-2.ts" -output_ts_offset 0.48 -mpegts_flags +initial_discontinuity
cat "$out/interlace-size-1.ts" "$out/interlace-size-2.ts" >"$out/interlace-size.ts"
