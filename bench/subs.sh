#!/usr/bin/env bash
# Subtitle compositing benchmark: the engine's composite of a 1920x1080
# bitmap side by side with the work it cannot avoid, in one process
# (bench/subs_composite.cpp says how each side is measured):
#   text changed:   composite / (ass_render_frame + memset)    target <= 1.25
#   text unchanged: composite (result 0) / ass_render_frame   target <= 1.5
#   pgs full screen: composite / memcpy of the same bytes     target <= 2
#
#   bench/subs.sh [--cycles N]
#
# The PGS input (a full-screen 1920x1080 picture, tests/media/make-pgs.py
# --full, in Matroska by mkvmerge) is made once into the build folder. Each
# cycle (default 30, after 3 warm-up cycles) times 20 calls of every side;
# ratios are the median of the per-cycle ratios, by the wall clock and by the
# thread CPU time (in brackets); the last lines give each figure by CPU
# time, after the machine's load at the start and the end. ZNT_BUILD_DIR
# chooses the build folder (default build/).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZNT_BUILD_DIR:-$here/build}
cycles=30
. "$here/bench/lib.sh"
bench_args "$@"

bench_build bench subs_composite

pgs=$build/bench/media/pgs-full.mkv
if [ ! -f "$pgs" ]; then
  mkdir -p "$(dirname "$pgs")"
  python3 "$here/tests/media/make-pgs.py" --full "$pgs.sup"
  mkvmerge -q --engage no_variable_data -o "$pgs.part" "$pgs.sup"
  rm -f "$pgs.sup"
  mv "$pgs.part" "$pgs"
fi
# The figure lines ("NAME: ratio R (wall W, CPU C), target T: met|missed")
# come last, after the machine's load at the end.
figure='^[^ ].*: ratio .* target .*: (met|missed)$'
out=$(mktemp)
trap 'rm -f "$out"' EXIT
bench_load start
"$build/bench/subs_composite" --cycles "$cycles" /usr/share/fonts/truetype/noto/NotoSans-Regular.ttf "$pgs" >"$out"
grep -Ev "$figure" "$out" || true
bench_load end
grep -E "$figure" "$out"
