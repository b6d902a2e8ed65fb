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

# big-refs16.mkv, big-refs5.mkv: one flat gray H.264 picture of 8192x4352
# (the largest), its stream declaring 16 and 5 reference pictures: the top
# level's picture buffer holds five of that size, so the decoder refuses
# the first and decodes the second.
for refs in 16 5; do
  ff -f lavfi -i color=c=gray:size=8192x4352:rate=25 -frames:v 1 -c:v libx264 -threads 1 -preset ultrafast \
    -x264-params ref=$refs -pix_fmt yuv420p "${BE[@]}" "$out/big-refs$refs.mkv"
done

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

# Fragmented MP4 as DASH packagers lay it out (tests/media/fragment-mp4.py
# rewrites frag-src.mp4: 20 s of H.264 160x120 with B-frames, a key frame
# every 2 s, and AAC 48 kHz; a fragment per key frame), every traf with
# sample groups (AAC "roll", video "rap " and "sync"), in the layouts and box
# versions such packagers write (none of them reproduced the packagers' files
# that stopped with "read: Invalid data" after seeks):
# frag-sidx-groups.mp4: one moof with a traf per track, one segment index
#   (sidx) for the video track, roll groups in the moov too (sgpd v1);
# frag-sidx2-groups.mp4: a sidx per track, a fragment every other key frame,
#   explicit base data offsets, sgpd v2 and sbgp v1, an mfra at the end;
# frag-split-groups.mp4: a moof and an mdat per track, the audio in
#   fragments of 1 s, implicit base offsets, sgpd v0 after the trun, a segment
#   type box before every fragment, no sidx and no edit lists;
# and three that FFmpeg 9.0.2 gives packets out of order from after seeks
# (tests/play-media.sh names them): it reads the fragments of a file with a
# complete sidx as seeks need them, and
# frag-split-sidx.mp4: a moof per track and fragment, with a sidx;
# frag-styp-sidx.mp4: one moof per fragment, a sidx, segment type boxes;
# frag-inter-sidx.mp4: one moof per fragment with a sidx, each track's
#   samples in runs (trun) of 0.5 s interleaved in the mdat.
ff -f lavfi -i testsrc2=size=160x120:rate=25:duration=20 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 \
  "${X264[@]}" -g 50 -c:a aac -b:a 32k "${BE[@]}" "$tmp/frag-src.mp4"
py fragment-mp4.py "$tmp/frag-src.mp4" "$out/frag-sidx-groups.mp4" --layout muxed --sidx first --groups both
py fragment-mp4.py "$tmp/frag-src.mp4" "$out/frag-sidx2-groups.mp4" --layout muxed --sidx each --group-version 2 \
  --base explicit --mfra --keys-per-fragment 2
py fragment-mp4.py "$tmp/frag-src.mp4" "$out/frag-split-groups.mp4" --layout split --sidx none --group-version 0 \
  --groups-after-trun --base implicit --audio-fragment 1 --styp --no-edts
py fragment-mp4.py "$tmp/frag-src.mp4" "$out/frag-split-sidx.mp4" --layout split --sidx first
py fragment-mp4.py "$tmp/frag-src.mp4" "$out/frag-styp-sidx.mp4" --layout muxed --sidx first --styp
py fragment-mp4.py "$tmp/frag-src.mp4" "$out/frag-inter-sidx.mp4" --layout muxed --sidx first --interleave 0.5
