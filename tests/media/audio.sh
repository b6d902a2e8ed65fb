# Audio decoder media, sourced by scripts/make-media.sh (ff, BE, $out, $tmp).
# Short audio-only files, each channel its own tone (aevalsrc) so a channel
# that goes missing or lands in the wrong place changes the PCM.

# Ten tones, channel k gets tone k; the first n are used for n channels.
audio_tones="0.8*sin(2*PI*440*t)|0.8*sin(2*PI*554*t)|0.7*sin(2*PI*659*t)|0.5*sin(2*PI*110*t)|0.6*sin(2*PI*880*t)"
audio_tones="$audio_tones|0.6*sin(2*PI*988*t)|0.5*sin(2*PI*220*t)|0.5*sin(2*PI*330*t)|0.5*sin(2*PI*770*t)|0.6*sin(2*PI*123*t)"
# audio_src CHANNELS LAYOUT RATE SECONDS: that many tones in that layout
# ("-" leaves the layout to aevalsrc: unknown beyond eight channels).
audio_src() {
  local expr
  expr=$(printf '%s' "$audio_tones" | cut -d'|' -f1-"$1")
  printf 'aevalsrc=%s:s=%s:d=%s' "$expr" "$3" "$4"
  [ "$2" = - ] || printf ':c=%s' "$2"
}

# audio-aac.mp4: 2 s of stereo AAC-LC at 48 kHz in MP4.
ff -f lavfi -i "$(audio_src 2 stereo 48000 2)" -c:a aac -b:a 128k "${BE[@]}" "$out/audio-aac.mp4"

# audio-ac3.mkv: 2 s of 5.1 AC-3 at 48 kHz, loud enough that a downmix
# without normalisation would clip.
ff -f lavfi -i "$(audio_src 6 5.1 48000 2)" -c:a ac3 -b:a 384k "${BE[@]}" "$out/audio-ac3.mkv"

# audio-eac3.mkv: 2 s of 5.1 E-AC-3 at 48 kHz.
ff -f lavfi -i "$(audio_src 6 5.1 48000 2)" -c:a eac3 -b:a 256k "${BE[@]}" "$out/audio-eac3.mkv"

# audio-mp3.mp3: 2 s of stereo MP3 (LAME) at 44.1 kHz, raw MPEG audio.
ff -f lavfi -i "$(audio_src 2 stereo 44100 2)" -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 \
  "${BE[@]}" "$out/audio-mp3.mp3"

# audio-flac.flac: 1 s of stereo FLAC at 44.1 kHz, 24-bit (decoded as S32).
ff -f lavfi -i "$(audio_src 2 stereo 44100 1)" -c:a flac -sample_fmt s32 "${BE[@]}" "$out/audio-flac.flac"

# audio-opus.webm: 2 s of stereo Opus (libopus) at 48 kHz.
ff -f lavfi -i "$(audio_src 2 stereo 48000 2)" -c:a libopus -b:a 96k "${BE[@]}" "$out/audio-opus.webm"

# audio-71.mkv: 2 s of 7.1 AAC at 48 kHz.
ff -f lavfi -i "$(audio_src 8 7.1 48000 2)" -c:a aac -b:a 320k "${BE[@]}" "$out/audio-71.mkv"

# audio-mono.m4a: 2 s of mono AAC at 32 kHz.
ff -f lavfi -i "$(audio_src 1 mono 32000 2)" -c:a aac -b:a 64k "${BE[@]}" "$out/audio-mono.m4a"

# audio-3ch.mkv: 1 s of 3.0 FLAC at 44.1 kHz (three channels, raised to four).
ff -f lavfi -i "$(audio_src 3 3.0 44100 1)" -c:a flac "${BE[@]}" "$out/audio-3ch.mkv"

# audio-10ch.mkv: 0.5 s of ten channels of 16-bit PCM at 16 kHz in
# Matroska, which keeps only the channel count (cut to eight).
ff -f lavfi -i "$(audio_src 10 - 16000 0.5)" -c:a pcm_s16le "${BE[@]}" "$out/audio-10ch.mkv"

# audio-rate.ac3: 1 s of mono AC-3 at 44.1 kHz followed by 1 s of stereo
# AC-3 at 48 kHz, raw streams concatenated: the rate and the layout change in
# mid-stream, and every packet's header says its own rate.
ff -f lavfi -i "$(audio_src 1 mono 44100 1)" -c:a ac3 -b:a 96k "${BE[@]}" "$tmp/rate-1.ac3"
ff -f lavfi -i "$(audio_src 2 stereo 48000 1)" -c:a ac3 -b:a 128k "${BE[@]}" "$tmp/rate-2.ac3"
cat "$tmp/rate-1.ac3" "$tmp/rate-2.ac3" >"$out/audio-rate.ac3"
