#!/usr/bin/env bash
# Teletext benchmark: a minute of teletext (page 888 among 2700 other page
# transmissions) fed to the engine's teletext track, side by side with
# FFmpeg's teletext decoder alone on the same packets (bench/teletext.cpp):
#   teletext feed: engine / decoder alone, by CPU time    target <= 1.25
#
#   bench/teletext.sh [--cycles N]
#
# The stream (tests/media/make-teletext.py many) is made once into the build
# folder. Default 20 cycles after 2 warm-up cycles. ZNT_BUILD_DIR chooses the
# build folder (default build/).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZNT_BUILD_DIR:-$here/build}
cycles=20
. "$here/bench/lib.sh"
bench_args "$@"

bench_build teletext teletext

media=$build/bench/media/teletext-many.ts
if [ ! -f "$media" ]; then
  mkdir -p "$(dirname "$media")"
  python3 "$here/tests/media/make-teletext.py" "$media.part" many
  mv "$media.part" "$media"
fi
bench_load start
out=$("$build/bench/teletext" --cycles "$cycles" /usr/share/fonts/truetype/noto/NotoSans-Regular.ttf "$media")
bench_load end
printf '%s\n' "$out"
