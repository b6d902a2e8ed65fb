# Passthrough media, sourced by scripts/make-media.sh (ff, BE, $out, $tmp,
# audio_src from audio.sh). Short streams of the codecs that pack into
# IEC 61937; the DTS, TrueHD and MLP encoders are experimental (-strict -2)
# and take at most 5.1.

# pass-dts.mkv: 1 s of 5.1 DTS core at 48 kHz (512-sample frames).
ff -f lavfi -i "$(audio_src 6 5.1 48000 1)" -c:a dca -strict -2 -b:a 768k "${BE[@]}" "$out/pass-dts.mkv"

# pass-dts44.dts: 0.5 s of stereo DTS core at 44.1 kHz, a raw stream.
ff -f lavfi -i "$(audio_src 2 stereo 44100 0.5)" -c:a dca -strict -2 "${BE[@]}" "$out/pass-dts44.dts"

# pass-truehd.mkv: 1 s of 5.1 TrueHD at 48 kHz (1200 access units).
ff -f lavfi -i "$(audio_src 6 5.1 48000 1)" -c:a truehd -strict -2 "${BE[@]}" "$out/pass-truehd.mkv"

# pass-mlp.mkv: 0.5 s of stereo MLP at 48 kHz.
ff -f lavfi -i "$(audio_src 2 stereo 48000 0.5)" -c:a mlp -strict -2 "${BE[@]}" "$out/pass-mlp.mkv"

# pass-truehd-rate.thd: 0.5 s of stereo TrueHD at 48 kHz followed by 0.5 s at
# 44.1 kHz, raw streams concatenated: the MAT rate changes in mid-stream.
ff -f lavfi -i "$(audio_src 2 stereo 48000 0.5)" -c:a truehd -strict -2 "${BE[@]}" -f truehd "$tmp/thd-1.thd"
ff -f lavfi -i "$(audio_src 2 stereo 44100 0.5)" -c:a truehd -strict -2 "${BE[@]}" -f truehd "$tmp/thd-2.thd"
cat "$tmp/thd-1.thd" "$tmp/thd-2.thd" >"$out/pass-truehd-rate.thd"
