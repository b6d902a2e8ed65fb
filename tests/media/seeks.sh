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

# frag-roll.mp4: 16 s of H.264 160x120 and AAC in fragments of a key frame
# each (2 s): FFmpeg's mov muxer writes the AAC track's roll groups (sgpd
# and sbgp) into the moov, where the first fragment's samples are.
# frag-groups.mp4: the same streams with an empty moov, every AAC fragment
# given its own roll groups in its traf (tests/media/sample-groups.py), as
# packagers write them. Both are played with seeks by tests/play-media.sh.
FRAG=(-f lavfi -i testsrc2=size=160x120:rate=25:duration=16 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=16
  "${X264[@]}" -g 50 -c:a aac -b:a 32k)
ff "${FRAG[@]}" -movflags +frag_keyframe "${BE[@]}" "$out/frag-roll.mp4"
ff "${FRAG[@]}" -movflags +frag_keyframe+empty_moov+default_base_moof+skip_trailer "${BE[@]}" "$tmp/frag-plain.mp4"
py sample-groups.py "$tmp/frag-plain.mp4" "$out/frag-groups.mp4" 2
