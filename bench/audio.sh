#!/usr/bin/env bash
# Audio benchmark: a file's audio decoded and converted through the JVM and
# the engine (FileSource, Demuxer.nRead, AudioCodec.nDecode, then nCopy of
# each packet's PCM into a direct buffer) side by side with a plain native
# loop (bench/native_audio.cpp: av_read_frame over FFmpeg's own file I/O,
# the same decoder settings, the same conversion, one copy of each packet's
# PCM into a buffer). Cases:
#   AC-3 5.1 at 448 kb/s downmixed to stereo, 16-bit
#   AAC-LC stereo at 192 kb/s, float
#   AAC-LC 5.1 at 384 kb/s downmixed to stereo, 16-bit, as it is and in night
#   mode (AudioCodec.nDynamicRange 1: libavfilter's acompressor before the
#   conversion; the native loop runs the same filter through FFmpeg's API)
#
#   bench/audio.sh [--cycles N]
#
# The files (120 s each, audio only, in Matroska) are made once and cached in
# the build folder. Each cycle (default 20, after 3 warm-up cycles) runs one
# pass of each loop back to back; the ratio jvm/native is the median of the
# per-cycle ratios of throughput, judged by CPU time (target: at least 0.95),
# and each case ends with its figure line ("audio ac3-downmix: ratio ...",
# "audio aac-float: ...", "audio aac51-downmix", "night 5.1"), and says what
# a second of sound costs the engine in CPU time. The files come from the page cache. ZNT_BUILD_DIR
# chooses the build folder (default build/).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZNT_BUILD_DIR:-$here/build}
export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
cycles=20
. "$here/bench/lib.sh"
bench_args "$@"

bench_load start
bench_build bench bench

media=$build/bench/media
mkdir -p "$media"
make_file() { # NAME PAN CODEC BITRATE
  local file=$media/$1
  if [ ! -f "$file" ]; then
    echo "bench: making $file" >&2
    ffmpeg -nostdin -hide_banner -loglevel error -y \
      -f lavfi -i "aevalsrc=0.8*sin(2*PI*440*t)|0.8*sin(2*PI*554*t)|0.7*sin(2*PI*659*t)|0.5*sin(2*PI*110*t)|0.6*sin(2*PI*880*t)|0.6*sin(2*PI*988*t):s=48000:d=120" \
      -af "pan=$2" -c:a "$3" -b:a "$4" -f matroska "$file.part"
    mv "$file.part" "$file"
  fi
  cat "$file" >/dev/null # into the page cache
}
make_file ac3-51.mkv "5.1|c0=c0|c1=c1|c2=c2|c3=c3|c4=c4|c5=c5" ac3 448k
make_file aac-stereo.mkv "stereo|c0=c0|c1=c1" aac 192k
make_file aac-51.mkv "5.1|c0=c0|c1=c1|c2=c2|c3=c3|c4=c4|c5=c5" aac 384k

run() {
  "$JAVA_HOME/bin/java" -Djava.library.path="$build:$build/platform/host" \
    -cp "$build/classes:$build/bench/classes" cz.zentrik.tv.bench.AudioBench \
    --native "$build/bench/native_audio" --cycles "$cycles" "$@"
}
run --downmix --name "audio ac3-downmix" "$media/ac3-51.mkv"
run --float --name "audio aac-float" "$media/aac-stereo.mkv"
run --downmix --name "audio aac51-downmix" "$media/aac-51.mkv"
run --downmix --night --name "night 5.1" "$media/aac-51.mkv"
echo "(jvm/native: the engine from the JVM against the plain native loop, median of per-cycle throughput ratios)"
bench_load end
