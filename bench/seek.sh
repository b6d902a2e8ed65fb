#!/usr/bin/env bash
# Seek to picture: on a file opened through the JVM and the engine, 20 seek
# targets drawn from a seed between 3 s and a second before the end, each
# Demuxer.nSeek (no stream, as play seeks), VideoCodec.nFlush, then packets
# from the first key packet on decoded up to the first picture at or after the
# target (as the frames command does after a seek: when the key packet comes
# after the target, as an MPEG-TS timestamp seek can land, again from a second
# earlier, then twice as far), drawn with VideoCodec.nRender onto the stand-in
# Surface; against a plain FFmpeg program (native_view) doing the same:
# av_seek_frame backward, avcodec_flush_buffers, the same decoding, the
# picture's planes copied into a buffer of the window's format (YV12). Both
# sides must land on the same pictures. Opening is not timed. Targets start at
# 3 s because a TS seek to the start lands past the first key frame on both
# sides (the frames command opens the file afresh then, which is no seek).
#
#   bench/seek.sh [--quick] [--cycles N] [--seed S] [mkv|ts]...
#
# The files (view_media in bench/lib.sh says how they are made) are 30 s of
# 1080p H.264 with a key frame every 2 s in Matroska with cues and in MPEG-TS;
# both without a kind (--quick: 2 cycles). As in bench/first.sh both sides are
# long-lived processes driven in alternation: each cycle runs the 20 seeks,
# each seek on both sides back to back in alternating order, so the load of a
# shared machine changes little between the two; one untimed warm-up cycle
# (default 10 cycles, seed 18; a cycle takes some 10 s on this machine). The
# ratio is the median of the per-cycle ratios engine/native of the summed
# wall-clock times of the 20 seeks (target <= 1.1), with the CPU times' beside
# it. ZNT_BUILD_DIR chooses the build folder (default build/).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZNT_BUILD_DIR:-$here/build}
export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
cycles=10
seed=18
kinds=()
while [ $# -gt 0 ]; do
  case $1 in
    --cycles) cycles=${2:?--cycles wants a number}; shift 2 ;;
    --quick) cycles=2; shift ;;
    --seed) seed=${2:?--seed wants a number}; shift 2 ;;
    -h|--help) sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    mkv|ts) kinds+=("$1"); shift ;;
    *) echo "bench: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ ${#kinds[@]} -gt 0 ] || kinds=(mkv ts)

. "$here/bench/lib.sh"
bench_load start
bench_build bench bench
results=()
for kind in "${kinds[@]}"; do
  file=$(view_media "$kind")
  out=$("$JAVA_HOME/bin/java" -Djava.library.path="$build:$build/platform/host" \
    -cp "$build/classes:$build/bench/classes" cz.zentrik.tv.bench.ViewBench \
    --native "$build/bench/native_view" --kind seek --cycles "$cycles" --seed "$seed" --label "seek $kind" "$file")
  printf '%s\n' "$out" | grep -v '^RESULT '
  results+=("$(printf '%s\n' "$out" | sed -n 's/^RESULT //p')")
done
bench_load end
printf '%s\n' "${results[@]}"
