# Media for the presented-rate checks, sourced by scripts/make-media.sh (its
# ff, BE, X264, $out and $tmp; the helper round-duration.py). Small pictures
# (160x120; the interlaced one broadcast-sized) of testsrc2, H.264, a few
# seconds each: enough for a rate measured from the pictures' times (two
# seconds) and a change that holds (one more).
R264=(-c:v libx264 -threads 1 -preset veryfast -g 25 -bf 2 -pix_fmt yuv420p)
rate_file() {
  local rate=$1 seconds=$2 file=$3
  shift 3
  ff -f lavfi -i "testsrc2=size=160x120:rate=$rate:duration=$seconds" "${R264[@]}" "$@" "${BE[@]}" "$file"
}

# rate-23976.mkv, rate-23976.mp4, rate-24.mkv, rate-24.mp4: film, Matroska
# (millisecond times) and MP4. rate-25.ts, rate-2997.ts: broadcast in
# MPEG-TS (90 kHz times). rate-50.mkv, rate-5994.mp4: 50p and 59.94p.
rate_file 24000/1001 4 "$out/rate-23976.mkv"
rate_file 24000/1001 4 "$out/rate-23976.mp4"
rate_file 24 4 "$out/rate-24.mkv"
rate_file 24 4 "$out/rate-24.mp4"
rate_file 25 4 "$out/rate-25.ts"
rate_file 30000/1001 4 "$out/rate-2997.ts"
rate_file 50 4 "$out/rate-50.mkv"
rate_file 60000/1001 4 "$out/rate-5994.mp4"

# rate-1080i25.ts: 1080i25 as a broadcaster sends it: 40 frames 1920x1080
# woven from 50 pictures a second, top field first, x264 MBAFF.
ff -f lavfi -i "testsrc2=size=1920x1080:rate=50,interlace=scan=tff" -frames:v 40 "${R264[@]}" \
  -flags:v +ildct+ilme+bitexact -top 1 -x264-params tff=1 "${BE[@]}" "$out/rate-1080i25.ts"

# rate-vfr.mp4: as a phone writes it: 30 pictures a second with times a few
# tenths of a millisecond off, one picture in 23 missing, variable-rate
# times kept (90 kHz track time scale). The container's average rate is
# about 28.7.
ff -f lavfi -i "testsrc2=size=160x120:rate=30:duration=6" \
  -vf "select='mod(n\,23)',settb=1/90000,setpts='(N+floor(N/22)+1)/30/TB+(mod(N\,3)-1)*0.0004/TB'" -fps_mode vfr \
  -enc_time_base:v 1:90000 -video_track_timescale 90000 "${R264[@]}" "${BE[@]}" "$out/rate-vfr.mp4"

# rate-rounded.mkv: 23.976 in Matroska whose track's default duration says
# 41 ms (24.39 a second), as some muxers round it.
rate_file 24000/1001 4 "$tmp/rate-rounded.mkv"
py round-duration.py "$tmp/rate-rounded.mkv" 41000000 "$out/rate-rounded.mkv"

# rate-join.ts: six seconds of 25p, then four of 50p, in one stream: every
# other picture of a 50 a second source kept for the first six seconds.
ff -f lavfi -i "testsrc2=size=160x120:rate=50:duration=10" -vf "select='gte(t\,6)+not(mod(n\,2))'" -fps_mode vfr \
  "${R264[@]}" "${BE[@]}" "$out/rate-join.ts"
