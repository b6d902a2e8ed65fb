# Night mode media, sourced by scripts/make-media.sh after audio.sh (its
# tones): streams for the comparison with FFmpeg's program, and a short film
# of quiet speech and loud bursts for the level gap.

# night-aac51.mkv: 2 s of 5.1 AAC at 48 kHz (audio.sh's tones).
ff -f lavfi -i "$(audio_src 6 5.1 48000 2)" -c:a aac -b:a 320k "${BE[@]}" "$out/night-aac51.mkv"

# night-rate.mp2: 1 s of mono MPEG audio layer II at 44.1 kHz, then 1 s of
# stereo at 48 kHz, raw streams cut together (each frame's header says its
# rate): the compressor is rebuilt for the new format.
ff -f lavfi -i "$(audio_src 1 mono 44100 1)" -c:a mp2 -b:a 96k "${BE[@]}" \
  "$tmp/night-rate-1.mp2"
ff -f lavfi -i "$(audio_src 2 stereo 48000 1)" -c:a mp2 -b:a 128k "${BE[@]}" \
  "$tmp/night-rate-2.mp2"
cat "$tmp/night-rate-1.mp2" "$tmp/night-rate-2.mp2" >"$out/night-rate.mp2"

# night-film.mkv: 12 s of 5.1 AAC at 48 kHz. Speech (flite's voice, a
# sentence at 0.5 s and again at 6.5 s) in the centre at about -30 dBFS,
# as a film's dialogue sits; bursts of a 55 Hz rumble with noise (aevalsrc's
# random, seeded by its variable, so the same every time) from 3.5 to 5 s and
# from 9.5 to 11 s in every channel, about 24 dB above it. The timeline
# (speech 0.5-3.5 s and 6.5-9.5 s, bursts 3.5-5 s and 9.5-11 s) is what the
# tests and the tool's report measure.
night_speech="flite=text='Did you hear that? I think it came from the cellar.':voice=slt"
night_burst="aevalsrc=between(mod(t\,6)\,3.5\,5)*(0.45*sin(2*PI*55*t)+0.25*(2*random(0)-1)):s=48000:d=12"
ff -f lavfi -i "$night_speech" -f lavfi -i "$night_burst" -filter_complex \
  "[0:a]aresample=48000,volume=-12dB,adelay=500,apad=whole_len=288000,asplit[s1][s2];
   [s2]adelay=6000[s3];[s1][s3]amix=inputs=2:normalize=0,atrim=end_sample=576000,aformat=fltp:48000:mono[speech];
   [1:a]aformat=fltp:48000:mono[burst];
   [speech][burst]amerge=inputs=2,pan=5.1|FL=c1|FR=c1|FC=c0+0.7*c1|LFE=c1|BL=0.7*c1|BR=0.7*c1[a]" \
  -map "[a]" -c:a aac -b:a 384k "${BE[@]}" "$out/night-film.mkv"

# night-ac3-drc.mkv, night-eac3-drc.mkv: the film in 5.1 AC-3 and E-AC-3
# (320 kb/s) with compression words per frame as a Dolby encoder writes them
# (ac3-drc.py: heavy "compr" words in both, line-mode "dynrng" in AC-3),
# from the film's decoded sound; FFmpeg's own encoder writes none.
ff -i "$out/night-film.mkv" -c:a pcm_f32le -f f32le "$tmp/night-film.f32"
for kind in ac3 eac3; do
  ff -f f32le -ar 48000 -ch_layout 5.1 -i "$tmp/night-film.f32" -c:a "$kind" -b:a 320k -f "$kind" "$tmp/night-film.$kind"
  py ac3-drc.py "$tmp/night-film.$kind" "$tmp/night-film.f32" 6 "$tmp/night-drc.$kind"
  ff -f "$kind" -i "$tmp/night-drc.$kind" -c copy "${BE[@]}" "$out/night-$kind-drc.mkv"
done
