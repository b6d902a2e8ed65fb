# Media of the play window's tests, sourced by scripts/make-media.sh ($out, $tools).

# play-streams.mkv: 3 s with two video streams of different sizes (H.264
# 320x240 and 160x120, 25 fps) and two audio streams (stereo AAC 48 kHz, a
# 440 Hz and an 880 Hz tone), for the window's next-stream keys.
ff -f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i testsrc=size=160x120:rate=25:duration=3 \
  -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -f lavfi -i sine=frequency=880:sample_rate=48000:duration=3 \
  -map 0 -map 1 -map 2 -map 3 "${X264[@]}" -c:a aac -b:a 64k -ac 2 "${BE[@]}" "$out/play-streams.mkv"
