#!/usr/bin/env bash
# Deinterlacing benchmark: 4 s of 1080i25 H.264 (testsrc2 at 50 pictures a
# second woven into 100 interlaced frames, top field first, libx264
# veryfast MBAFF, in MPEG-TS) decoded, deinterlaced at field rate (200
# pictures) and presented by the engine's core (native_deinterlace: the
# demuxer over a file source, VideoCodec's decode, the bwdif filter, every
# picture drawn into a YV12 window of the benchmark's own), against a plain
# FFmpeg program doing decode and bwdif on the same file in the same process;
# target engine/plain >= 0.95 by CPU time. Also the CPU and wall time one
# second of 1080i50 costs the engine, against real time (1.0: as fast as it
# plays).
#
#   bench/deinterlace.sh [--cycles N]
#
# Cycles default to 6 (after one warm-up cycle), each running both sides in
# alternating order; ratios are medians of per-cycle ratios. The media is made
# once into the build folder (bench/media). ZNT_BUILD_DIR chooses the build
# folder (default build/).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZNT_BUILD_DIR:-$here/build}
cycles=6
. "$here/bench/lib.sh"
bench_args "$@"

bench_build deinterlace native_deinterlace

media=$build/bench/media
mkdir -p "$media"
file=$media/h264-1080i25-4s.ts
if [ ! -f "$file" ]; then
  echo "bench: making $file" >&2
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=1920x1080:rate=50,interlace=scan=tff" \
    -frames:v 100 -c:v libx264 -preset veryfast -bf 2 -g 50 -pix_fmt yuv420p -flags:v +ildct+ilme -top 1 \
    -x264-params tff=1 -f mpegts "$file.part"
  mv "$file.part" "$file"
fi
cat "$file" >/dev/null # into the page cache

bench_load start
out=$("$build/bench/native_deinterlace" --cycles "$cycles" "$file")
printf '%s\n' "$out"
bench_load end
# "  engine/plain W wall, C cpu (...)"
printf '%s\n' "$out" | awk '$1 == "engine/plain" {
  printf "deinterlace 1080i: ratio %s (wall %s, CPU %s), target >= 0.95: %s\n", $4, $2, $4,
    ($4 >= 0.95 ? "met" : "missed") }'
