# Media of the seek faults, sourced by scripts/make-media.sh (its ff, BE,
# X264, $out, $tmp and py).

# seek-flac.ogg: 12 s of FLAC in Ogg, mono 16 kHz, 4096-sample frames (0.256 s
# each): FFmpeg's Ogg muxer puts about four of them in a page of a second,
# so most packets start in a page that an earlier packet starts in too.
ff -f lavfi -i "sine=frequency=440:sample_rate=16000:duration=12" -c:a flac -frame_size 4096 "${BE[@]}" \
  "$out/seek-flac.ogg"

# big-picture.mkv: two flat gray H.264 pictures of 8192x4368, 16 rows of
# luma beyond the largest picture the top levels of H.264, HEVC and AV1
# allow (8192x4352): the decoder refuses them.
ff -f lavfi -i color=c=gray:size=8192x4368:rate=25 -frames:v 2 -c:v libx264 -threads 1 -preset ultrafast \
  -pix_fmt yuv420p "${BE[@]}" "$out/big-picture.mkv"
