#!/usr/bin/env bash
# Packet-reading benchmark: every packet of a large file read through the JVM
# and the engine (Demuxer.nRead, a FileSource streaming from disk), side by
# side with plain native av_read_frame loops over the same file, which run the
# same bitstream filters and copy each packet once into a buffer:
#   file:  FFmpeg's own file I/O (32 KiB buffer), as any plain FFmpeg program;
#          the baseline of jvm/file
#   core:  the engine's own core without the JVM: its demuxer over a C file
#          source (one pread per request); reported in the table, not judged
#   transfer: the same core reading the way the host's source is read (at
#          most 131072 bytes per request into one transfer buffer, then a
#          copy), without the JVM: the engine's own I/O shape; jvm/transfer
#          is the cost of the host round trip alone, transfer/core the
#          transfer buffer's share
#
#   bench/run.sh [--cycles N] [FILE]
#
# Without FILE it makes (once, cached in the build folder) 60 s of 1080p25
# H.264 (libx264 ultrafast, avcC in Matroska, so the engine runs
# h264_mp4toannexb on it) with 128 kb/s stereo AAC, and reads that. The JVM
# side drives native_read as a server, so each cycle (default 30, after 3
# warm-up cycles) runs one pass of every reader back to back; ratios are the
# median of the per-cycle ratios. It ends with a figure line per baseline,
# judged by CPU time: "read jvm/transfer" (the host round trip, target at
# least 0.95) and "read jvm/file" (target at least 0.9: the transfer buffer's
# copy stays in). The file comes from the page cache. ZNT_BUILD_DIR chooses the
# build folder (default build/).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZNT_BUILD_DIR:-$here/build}
export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
cycles=30
file=""
while [ $# -gt 0 ]; do
  case $1 in
    --cycles) cycles=${2:?--cycles wants a number}; shift 2 ;;
    -h|--help) sed -n '2,28p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "bench: unknown option $1" >&2; exit 2 ;;
    *) file=$1; shift ;;
  esac
done

. "$here/bench/lib.sh"
bench_load start
bench_build bench bench

if [ -z "$file" ]; then
  file=$build/bench/media/h264-1080p.mkv
  if [ ! -f "$file" ]; then
    echo "bench: making $file (60 s of 1080p H.264 + AAC)" >&2
    mkdir -p "$(dirname "$file")"
    ffmpeg -nostdin -hide_banner -loglevel error -y \
      -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=60 \
      -f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 \
      -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 \
      -f matroska "$file.part"
    mv "$file.part" "$file"
  fi
fi
[ -f "$file" ] || { echo "bench: $file: no such file" >&2; exit 1; }
cat "$file" >/dev/null # into the page cache

"$JAVA_HOME/bin/java" -Djava.library.path="$build:$build/platform/host" \
  -cp "$build/classes:$build/bench/classes" cz.zentrik.tv.bench.ReadBench \
  --native "$build/bench/native_read" --cycles "$cycles" "$file"
echo "(packets/s by the wall clock, best pass, and by the reading thread's CPU time; jvm/reader: median of"
echo " the per-cycle ratios: jvm/transfer is the host round trip's cost, jvm/file the engine from the JVM against a"
echo " plain FFmpeg loop.)"
bench_load end
