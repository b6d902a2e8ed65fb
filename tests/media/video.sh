# Video decoding and presentation media, sourced by scripts/make-media.sh
# (its ff, BE, X264, X265, $out and $tmp). Short and small: every file
# decodes in a blink. The H.264 with B-frames (h264.mkv), 10-bit HEVC
# (hevc.mkv) and packed MPEG-4 part 2 (mpeg4-packed.avi) of the common corpus
# serve as they are.

# hevc8.mp4: 2 s of 8-bit HEVC Main 320x240 with B-frames, in hvcC form (so
# the engine's packets pass hevc_mp4toannexb).
ff -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 "${X265[@]}" -pix_fmt yuv420p "${BE[@]}" "$out/hevc8.mp4"

# hevc10-2020.mkv: 1 s of HEVC Main10 320x240 whose bitstream (VUI) says
# BT.2020 non-constant luminance, PQ, limited range: the BT.2020 matrix.
ff -f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v libx265 -preset ultrafast \
  -x265-params "pools=1:frame-threads=1:log-level=error:keyint=25:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:range=limited" \
  -pix_fmt yuv420p10le "${BE[@]}" "$out/hevc10-2020.mkv"

# mpeg2.ts: the broadcast case: 2 s of MPEG-2 video 352x288 with two
# B-frames between references, a GOP of 12 and a 16:9 display (sample aspect
# 16/11), with MP2 audio, in MPEG-TS (start time 1.4 s).
ff -f lavfi -i testsrc2=size=352x288:rate=25:duration=2 -f lavfi -i sine=frequency=500:sample_rate=48000:duration=2 \
  -c:v mpeg2video -threads 1 -bf 2 -g 12 -q:v 5 -aspect 16:9 -c:a mp2 -b:a 128k "${BE[@]}" "$out/mpeg2.ts"

# vp9.webm: 2 s of VP9 profile 0 320x240, a key frame every second.
VP9=(-c:v libvpx-vp9 -threads 1 -row-mt 0 -deadline realtime -cpu-used 8 -g 25 -b:v 300k)
ff -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 "${VP9[@]}" -pix_fmt yuv420p "${BE[@]}" "$out/vp9.webm"

# vp9-odd.webm: 1 s of VP9 317x179: odd width and height, so the chroma
# planes are rounded up ((317 + 1) / 2 = 159 wide) and no row length matches
# a buffer stride. (testsrc2 itself rounds a 4:2:0 size down to even, so it
# draws in RGB and swscale makes the odd 4:2:0 picture.)
ff -f lavfi -i "testsrc2=size=317x179:rate=25:duration=1,format=rgb24" "${VP9[@]}" -pix_fmt yuv420p "${BE[@]}" "$out/vp9-odd.webm"

# av1.mkv: 1 s of AV1 Main 320x240 (libaom, realtime, fastest speed), a key
# frame every half second; the engine's FFmpeg decodes it with dav1d.
ff -f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v libaom-av1 -threads 1 -row-mt 0 -usage realtime \
  -cpu-used 8 -g 12 -b:v 200k -pix_fmt yuv420p "${BE[@]}" "$out/av1.mkv"

# mjpeg.avi: 1 s of Motion JPEG 320x240: full-range pictures (yuvj420p,
# range "pc"), converted to limited range on the way to a YV12 buffer.
ff -f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v mjpeg -q:v 4 -pix_fmt yuvj420p "${BE[@]}" \
  "$out/mjpeg.avi"

# h264-full.mkv: 1 s of H.264 320x240 whose VUI says full range.
ff -f lavfi -i testsrc2=size=320x240:rate=25:duration=1 "${X264[@]}" -color_range pc "${BE[@]}" \
  "$out/h264-full.mkv"

# h264-720.mkv and h264-718.mkv: five pictures 128 wide and 720 or 718 lines
# high, with no colour description anywhere: the matrix then follows the
# height (BT.709 from 720 lines, BT.601 below).
for h in 720 718; do
  ff -f lavfi -i "testsrc2=size=128x$h:rate=25" -frames:v 5 "${X264[@]}" "${BE[@]}" "$out/h264-$h.mkv"
done

# switch.ts: a resolution switch mid-stream: 1 s of H.264 320x240, then 1 s
# of 176x144 cut on, same PIDs, the second part's SPS/PPS in band at its
# first key frame. The first part's pictures run from 1.48 s to 2.44 s (the
# muxer's 1.4 s start plus two frames of B-frame delay); the second part is
# moved to start one frame later, at 2.48 s.
ff -f lavfi -i testsrc2=size=320x240:rate=25:duration=1 "${X264[@]}" "${BE[@]}" "$tmp/switch-1.ts"
ff -f lavfi -i testsrc2=size=176x144:rate=25:duration=1 "${X264[@]}" -output_ts_offset 1.08 \
  -mpegts_flags +initial_discontinuity "${BE[@]}" "$tmp/switch-2.ts"
cat "$tmp/switch-1.ts" "$tmp/switch-2.ts" >"$out/switch.ts"

# Pictures for tone mapping, five each, 320x240 unless said otherwise, the
# colours told by the HEVC bitstream (VUI and SEI), limited range:
# hdr10.mkv: 10-bit PQ, BT.2020, with mastering display (1000 cd/m2 peak) and
# content light level (1000/400); hdr10-bare.mkv: the same without either;
# hdr10-small.mkv: as hdr10.mkv at 176x144; hlg.mkv: 10-bit HLG, BT.2020;
# bt2020-8bit.mkv: 8-bit BT.2020 SDR (BT.2020 transfer); bt709.mkv: 8-bit,
# every tag BT.709 (SDR: never tone-mapped).
TM="pools=1:frame-threads=1:log-level=error:keyint=25:range=limited:colorprim=bt2020:colormatrix=bt2020nc"
MD="master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50):max-cll=1000,400"
tm() { # NAME SIZE PIXFMT X265-PARAMS
  ff -f lavfi -i "testsrc2=size=$2:rate=25" -frames:v 5 -c:v libx265 -preset ultrafast -x265-params "$TM:$4" \
    -pix_fmt "$3" "${BE[@]}" "$out/$1.mkv"
}
tm hdr10 320x240 yuv420p10le "transfer=smpte2084:$MD"
tm hdr10-bare 320x240 yuv420p10le "transfer=smpte2084"
tm hdr10-small 176x144 yuv420p10le "transfer=smpte2084:$MD"
tm hlg 320x240 yuv420p10le "transfer=arib-std-b67"
tm bt2020-8bit 320x240 yuv420p "transfer=bt2020-10"
ff -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 5 -c:v libx265 -preset ultrafast \
  -x265-params "pools=1:frame-threads=1:log-level=error:range=limited:colorprim=bt709:transfer=bt709:colormatrix=bt709" \
  -pix_fmt yuv420p "${BE[@]}" "$out/bt709.mkv"
# bt709-10bit.mkv: as bt709.mkv in 10 bits (SDR that an HDR screen shows as-is).
ff -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 5 -c:v libx265 -preset ultrafast \
  -x265-params "pools=1:frame-threads=1:log-level=error:range=limited:colorprim=bt709:transfer=bt709:colormatrix=bt709" \
  -pix_fmt yuv420p10le "${BE[@]}" "$out/bt709-10bit.mkv"
# hdr10plus.mkv: hdr10.mkv's kind without B-frames (the raw stream is remuxed
# without timestamps), with HDR10+ metadata in every picture, each scene
# brighter than the last (hdr10plus.py writes the SEI messages).
ff -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 5 -c:v libx265 -preset ultrafast \
  -x265-params "$TM:bframes=0:transfer=smpte2084:$MD" -pix_fmt yuv420p10le -f hevc "$tmp/hdr10.hevc"
py hdr10plus.py "$tmp/hdr10.hevc" "$tmp/hdr10plus.hevc"
ff -framerate 25 -f hevc -i "$tmp/hdr10plus.hevc" -c copy "${BE[@]}" "$out/hdr10plus.mkv"
