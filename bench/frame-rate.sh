#!/usr/bin/env bash
# Presented-rate benchmark: what the engine's following of the pictures'
# times (src/video/frame_rate.cpp, called for every picture the decoder hands
# out) costs a picture, against a plain walk over the same times
# (bench/frame_rate.cpp: four million made-up picture times of four kinds).
# The figure is the nanoseconds a picture; the ratio plain/tracker is for
# the record, with no target: a few nanoseconds beside the milliseconds a
# picture's decode and presentation take.
#
#   bench/frame-rate.sh [--cycles N]
#
# Cycles default to 20 (after two warm-up cycles). ZNT_BUILD_DIR chooses the
# build folder (default build/).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZNT_BUILD_DIR:-$here/build}
cycles=20
. "$here/bench/lib.sh"
bench_args "$@"
bench_build frame-rate frame_rate

bench_load start
out=$("$build/bench/frame_rate" --cycles "$cycles")
printf '%s\n' "$out"
bench_load end
# "tracker N ns a picture (CPU M ns), ..." and "plain/tracker W wall, C cpu"
printf '%s\n' "$out" | awk '$1 == "tracker" { ns = $2; cpu = $7 } $1 == "plain/tracker" { w = $2; c = $4 }
  END { printf "frame rate tracker: %s ns a picture (CPU %s ns); plain/tracker wall %s, CPU %s, no target\n", ns, cpu, w, c }'
