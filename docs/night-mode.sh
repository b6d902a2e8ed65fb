#!/usr/bin/env bash
# Measures night mode on the test film (tests/media/night.sh: speech at about
# -30 dBFS, bursts about 24 dB above it, in 5.1 AAC, and in AC-3 and E-AC-3
# with compression words) and makes docs/night-mode.png. Each film is played
# through the host tool (`audio --downmix --float`, then with --night and
# with --full-range); for each WAV it prints the tool's loud/quiet gap, the
# speech and burst levels and the reference build's ebur128 (integrated
# loudness, loudness range) and astats (peak, RMS) over the whole. The
# picture: the waveform of the AAC film at full range and in night mode (one
# scale, the downmix's left channel), then the night mode spectrogram, made
# with Debian's ffmpeg.
#
#   docs/night-mode.sh [BUILD]     (default build/: its media and its library)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
reference=$(grep '^ZNT_FFMPEG_REFERENCE:' "$build/CMakeCache.txt" | cut -d= -f2)
ref() { LD_LIBRARY_PATH=$(dirname "$(dirname "$reference")")/lib "$reference" -nostdin -hide_banner "$@"; }
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
level() { # WAV FROM TO: RMS level in dBFS over every channel
  ref -i "$1" -af "atrim=$2:$3,astats=measure_overall=RMS_level:measure_perchannel=none" -f null - 2>&1 |
    sed -n 's/.*RMS level dB: //p'
}
for film in night-film night-ac3-drc night-eac3-drc; do
  for mode in "" --night --full-range; do
    wav=$tmp/$film${mode:-"--default"}.wav
    gap=$("$here/scripts/run.sh" audio --downmix --float $mode --out "$wav" "$build/media/$film.mkv" 2>/dev/null |
      sed -n 's/.*loud\/quiet gap \([0-9.]*\) dB.*/\1 dB/p')
    speech=$(level "$wav" 0.5 3.5) burst=$(level "$wav" 3.5 5)
    loud=$(ref -i "$wav" -af ebur128 -f null - 2>&1 | sed -n 's/^ *\(I\|LRA\): *//p' | tr '\n' ' ')
    stats=$(ref -i "$wav" -af "astats=measure_overall=Peak_level+RMS_level:measure_perchannel=none" -f null - 2>&1 |
      sed -n 's/.*\(Peak level dB\|RMS level dB\): /\1 /p' | tr '\n' ' ')
    printf '%s %s: tool gap %s; speech %.1f dBFS, bursts %.1f dBFS (gap %.1f dB); ebur128 I, LRA: %s; %s\n' \
      "$film" "${mode:---default}" "${gap:--}" "$speech" "$burst" "$(echo "$burst - $speech" | bc -l)" "$loud" "$stats"
  done
done
wave() { ff -i "$1" -filter_complex "pan=mono|c0=c0,showwavespic=s=900x160:colors=white:scale=lin,drawtext=text='$2':x=8:y=8:fontsize=14:fontcolor=yellow" -frames:v 1 "$3"; }
wave "$tmp/night-film--full-range.wav" "full range" "$tmp/a.png"
wave "$tmp/night-film--night.wav" "night" "$tmp/b.png"
ff -i "$tmp/night-film--night.wav" -lavfi "showspectrumpic=s=900x200:legend=0:scale=log,drawtext=text='night, spectrogram':x=8:y=8:fontsize=14:fontcolor=yellow" -frames:v 1 "$tmp/c.png"
ff -i "$tmp/a.png" -i "$tmp/b.png" -i "$tmp/c.png" -filter_complex "[0][1][2]vstack=inputs=3,format=rgb24" -frames:v 1 \
  "$here/docs/night-mode.png"
echo "docs/night-mode.png"
