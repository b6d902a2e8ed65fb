#!/usr/bin/env bash
# HDR-screen benchmark: HDR10 pictures presented for an HDR screen
# (VideoCodec.nDisplay kind 2) by the core, against swscale's frame API called
# directly with the same settings on the same pictures (target engine/direct
# >= 0.95 by CPU time), and what such a picture costs against the plain YV12
# copy of an 8-bit picture of the same size and against tone mapping for an
# SDR screen; at 1080p and 2160p (video_hdr_screen, without a JVM, into
# windows of its own).
#
#   bench/hdr-screen.sh [--cycles N]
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

bench_build hdr-screen video_hdr_screen

f1080=$(hdr10_media 1920x1080)
f2160=$(hdr10_media 3840x2160)

figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
bench_load start
hdr10_sizes video_hdr_screen "hdr screen" "$figures" "$cycles" "$f1080" "$f2160"
bench_load end
cat "$figures"
