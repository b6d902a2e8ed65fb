# Media of the trims (what a file says must not be played), sourced by
# scripts/make-media.sh (its ff, BE, X264, $out, $tmp and py). Short stereo
# tones, each channel its own, so a cut in the wrong place moves the wave.
trims_tone="0.5*sin(2*PI*440*t)+0.3*sin(2*PI*1234*t)|0.5*sin(2*PI*660*t)"

# trims-aac.mp4: 1 s of AAC-LC at 48 kHz in MP4: its edit list skips the
# encoder's 1024 samples of priming (the first packet is marked discard and
# carries skip samples).
ff -f lavfi -i "aevalsrc=$trims_tone:s=48000:d=1" -c:a aac -b:a 128k "${BE[@]}" "$out/trims-aac.mp4"
# trims-aac.mkv: the same packets in Matroska (what its demuxer marks).
ff -i "$out/trims-aac.mp4" -c copy "${BE[@]}" "$out/trims-aac.mkv"

# trims-opus.mp4, trims-opus.webm: 1 s of Opus (libopus) at 48 kHz: its
# 312 samples of pre-skip, and in WebM the end padding as DiscardPadding.
ff -f lavfi -i "aevalsrc=$trims_tone:s=48000:d=1" -c:a libopus -b:a 96k "${BE[@]}" "$out/trims-opus.mp4"
ff -f lavfi -i "aevalsrc=$trims_tone:s=48000:d=1" -c:a libopus -b:a 96k "${BE[@]}" "$out/trims-opus.webm"

# trims-lame.mp3: 1 s of MP3 (libmp3lame) at 44.1 kHz with its LAME tag
# (encoder delay and end padding, skipped at the start of the first packet
# and the end of the last).
ff -f lavfi -i "aevalsrc=$trims_tone:s=44100:d=1" -c:a libmp3lame -b:a 128k -id3v2_version 0 "${BE[@]}" \
  "$out/trims-lame.mp3"

# trims-alac.m4a: 1 s of ALAC at 44.1 kHz whose edit list ends 0.1 s before
# the media (shorten-edit.py).
ff -f lavfi -i "aevalsrc=$trims_tone:s=44100:d=1" -c:a alac "${BE[@]}" "$out/trims-alac.m4a"
py shorten-edit.py "$out/trims-alac.m4a" 0.1

# trims-edit.mp4: 4 s of H.264 (B-frames, a key frame a second) and AAC cut
# with -ss 1.5 -t 1.5 by copying: the edit list starts 0.5 s after a key
# frame (the pictures and sound before it are decoded but marked discard),
# and shorten-edit.py ends it 0.4 s early (the packets after it too).
ff -f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -f lavfi -i "aevalsrc=$trims_tone:s=48000:d=4" \
  "${X264[@]}" -c:a aac -b:a 96k "${BE[@]}" "$tmp/trims-edit-src.mp4"
ff -ss 1.5 -i "$tmp/trims-edit-src.mp4" -t 1.5 -c copy "${BE[@]}" "$out/trims-edit.mp4"
py shorten-edit.py "$out/trims-edit.mp4" 0.4

# trims-join-1.mp4, trims-join-2.mp4, trims-join.mp4: one tone cut in two
# back to back at sample 47000 (45.9 AAC frames), each part encoded to AAC on
# its own as the tracks of a gapless album are, and the whole encoded in
# one. The movie time scale is the sample rate, so that the edit lists end
# on the exact sample (the default, 1/1000 s, cuts up to 47 samples early).
trims_join="aevalsrc=$trims_tone:s=48000:d=3"
ff -f lavfi -i "$trims_join" -af atrim=end_sample=47000 -c:a aac -b:a 128k -movie_timescale 48000 "${BE[@]}" "$out/trims-join-1.mp4"
ff -f lavfi -i "$trims_join" -af "atrim=start_sample=47000:end_sample=94000,asetpts=N/SR/TB" -c:a aac -b:a 128k \
  -movie_timescale 48000 "${BE[@]}" "$out/trims-join-2.mp4"
ff -f lavfi -i "$trims_join" -af atrim=end_sample=94000 -c:a aac -b:a 128k -movie_timescale 48000 "${BE[@]}" "$out/trims-join.mp4"
