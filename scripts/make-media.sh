#!/usr/bin/env bash
# Makes the test media with Debian's ffmpeg tool into the folder given (the
# build tree's media/). Every file is synthetic and deterministic: test
# sources, fixed seeds, single-threaded encoders with bit-exact flags. A file
# that already exists is kept; a stamp records the script version so a changed
# recipe remakes everything.
set -euo pipefail

out=${1:?usage: make-media.sh OUTDIR}
mkdir -p "$out"
stamp="$out/.made-by"
self=$(sha256sum "$0" | cut -c1-16)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$self" ]; then
  exit 0
fi
rm -f "$out"/*
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
# Bit-exact, single-threaded output so every machine makes the same bytes.
BE=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1)
X264=(-c:v libx264 -threads 1 -preset veryfast -g 25 -bf 2 -pix_fmt yuv420p)
X265=(-c:v libx265 -preset ultrafast -x265-params "pools=1:frame-threads=1:log-level=error:keyint=25")

# h264.mp4: 4 s of H.264 (avcC, B-frames) 320x240 25 fps and stereo AAC
# 48 kHz, the "mp4" probing path and the h264_mp4toannexb filter.
ff -f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 \
  "${X264[@]}" -c:a aac -b:a 96k -ac 2 "${BE[@]}" "$out/h264.mp4"

# h264.ts: the same streams in MPEG-TS: start codes (no filter), and the
# muxer's default 1.4 s start time.
ff -i "$out/h264.mp4" -c copy -bsf:v h264_mp4toannexb "${BE[@]}" "$out/h264.ts"

# h264.mkv: the same streams in Matroska (no start time subtracted).
ff -i "$out/h264.mp4" -c copy "${BE[@]}" "$out/h264.mkv"

# raw300k.mkv: three 600x500 gray rawvideo frames, each packet exactly
# 300000 bytes: larger than the 131072-byte transfer buffer (FFmpeg reads
# such packets straight into the packet, asking for more than 131072 bytes)
# and larger than a 262144-byte host buffer.
ff -f lavfi -i color=c=gray:size=600x500:rate=25 -frames:v 3 -pix_fmt gray -c:v rawvideo "${BE[@]}" "$out/raw300k.mkv"

echo "$self" >"$stamp"
