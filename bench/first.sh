#!/usr/bin/env bash
# Time to the first picture: from Demuxer.nCreate/nOpen over the Java file
# source (FileSource, as play opens a file) to the first picture posted to the
# stand-in Surface by VideoCodec.nRender, the way play starts (description,
# the first video stream chosen and the others dropped, the decoder opened,
# packets sent until a picture comes out, the picture drawn), against a plain
# FFmpeg program (native_view): avformat_open_input with FFmpeg's own file I/O
# and the engine's probing limits, avformat_find_stream_info, the decoder
# opened with the engine's settings and thread count, decoding to the first
# picture and its planes copied into a fresh buffer of the window's format
# (YV12). Closing is timed on neither side.
#
#   bench/first.sh [--quick] [--cycles N] [mkv|ts|mp4-start|mp4-end]...
#
# The files (view_media in bench/lib.sh says how they are made) are 1080p
# H.264 in Matroska, MPEG-TS, and MP4 with the moov box at the start and at
# the end; all four without a kind. --quick runs 6 cycles. Both sides run as
# long-lived processes, so no process start or class loading is timed: the JVM
# (ViewBench) times many opens and drives native_view through a pipe, one pass
# of each side per cycle in alternating order, after 20 untimed warm-up cycles
# (default 40 cycles). Both read from the page cache. The ratio is the median
# of the per-cycle ratios engine/native of the wall-clock times (target <=
# 1.1); the same of the CPU times (whole process, decoder threads included)
# beside it. An untimed pass of each side counts the reads needed to open and
# to reach the first picture: the engine's host reads (131072 bytes at most
# each) against FFmpeg's reads of its file (32768-byte buffer). ZNT_BUILD_DIR
# chooses the build folder (default build/).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZNT_BUILD_DIR:-$here/build}
export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
cycles=40
kinds=()
while [ $# -gt 0 ]; do
  case $1 in
    --cycles) cycles=${2:?--cycles wants a number}; shift 2 ;;
    --quick) cycles=6; shift ;;
    -h|--help) sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    mkv|ts|mp4-start|mp4-end) kinds+=("$1"); shift ;;
    *) echo "bench: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ ${#kinds[@]} -gt 0 ] || kinds=(mkv ts mp4-start mp4-end)

. "$here/bench/lib.sh"
bench_load start
bench_build bench bench
results=()
for kind in "${kinds[@]}"; do
  file=$(view_media "$kind")
  out=$("$JAVA_HOME/bin/java" -Djava.library.path="$build:$build/platform/host" \
    -cp "$build/classes:$build/bench/classes" cz.zentrik.tv.bench.ViewBench \
    --native "$build/bench/native_view" --kind first --cycles "$cycles" --label "first picture $kind" "$file")
  printf '%s\n' "$out" | grep -v '^RESULT '
  results+=("$(printf '%s\n' "$out" | sed -n 's/^RESULT //p')")
done
bench_load end
printf '%s\n' "${results[@]}"
