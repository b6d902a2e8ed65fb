#!/usr/bin/env bash
# Tone-mapping benchmark: HDR10 pictures presented for an SDR screen
# (VideoCodec.nDisplay) by the core against the plain conversion of the same
# pictures (a record never told about its screen: swscale's 10-bit to 8-bit
# conversion), target tone map / plain <= 1.5 by CPU time, beside swscale's
# own tone mapping of them (what the engine cost before its table path); for
# YV12 and RGBX windows, at 1080p and 2160p; and the first picture of a
# stream cold, warm and from a cache folder (video_tonemap, without a JVM,
# into windows of its own).
#
#   bench/tonemap.sh [--cycles N]
#
# The media (HEVC Main10, PQ, BT.2020, mastering display and content light
# level; 4 pictures each of testsrc2 at 1920x1080 and 3840x2160) is made once
# into the build folder (bench/media). Cycles default to 10 at 1080p and a
# third of that at 2160p. ZNT_BUILD_DIR chooses the build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZNT_BUILD_DIR:-$here/build}
cycles=10
. "$here/bench/lib.sh"
bench_args "$@"

bench_build tonemap video_tonemap

f1080=$(hdr10_media 1920x1080)
f2160=$(hdr10_media 3840x2160)

figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
echo "measured at $(date -u "+%Y-%m-%d %H:%M") UTC"
bench_load start
hdr10_sizes video_tonemap "tone map" "$figures" "$cycles" "$f1080" "$f2160"
cache=$(mktemp -d)
trap 'rm -f "$figures"; rm -rf "$cache"' EXIT
"$build/bench/video_tonemap" --first "$cache" "$f1080" | tee -a "$figures" | grep -v '^tone map ' || true
bench_load end
cat "$figures"
