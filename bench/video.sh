#!/usr/bin/env bash
# Video benchmarks, each side by side with the bare work in one run:
#   decode: every picture of 8 s of 1080p25 through the JVM and the engine
#           (Demuxer.nRead, VideoCodec.nSend/nReceive/nFree; DecodeBench)
#           against a plain native FFmpeg loop over the same packets with a
#           decoder of the same thread count (native_decode), for H.264
#           8-bit (libx264 veryfast, B-frames) and HEVC Main10 (libx265
#           ultrafast); target jvm/native >= 0.95
#   render: the core's presentation of 1080p 8-bit pictures on the YV12 copy path
#           against a bare memcpy of the same plane bytes (target >= 0.8),
#           and on the RGBX path against a bare sws_scale with the same flags
#           (target >= 0.95), over a window of the benchmark's own that
#           neither fills nor copies back its buffers (video_render)
#
#   bench/video.sh [--cycles N] [decode|render]...
#
# Without a kind it runs both. The media is made once and cached in the build
# folder (bench/media). Cycles default to 10 for decode, 40 for render; each
# cycle runs every side once, in alternating order, and ratios are medians of
# per-cycle ratios; the last lines give each figure by CPU time, after the
# machine's load at the start and the end. ZNT_BUILD_DIR chooses the build
# folder (default build/).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZNT_BUILD_DIR:-$here/build}
export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
cycles=""
kinds=()
while [ $# -gt 0 ]; do
  case $1 in
    --cycles) cycles=${2:?--cycles wants a number}; shift 2 ;;
    -h|--help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    decode|render) kinds+=("$1"); shift ;;
    *) echo "bench: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ ${#kinds[@]} -gt 0 ] || kinds=(decode render)

. "$here/bench/lib.sh"
bench_build bench bench

media=$build/bench/media
mkdir -p "$media"
make() {
  local file=$media/$1
  shift
  if [ ! -f "$file" ]; then
    echo "bench: making $file" >&2
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=8 \
      "$@" -f matroska "$file.part"
    mv "$file.part" "$file"
  fi
  cat "$file" >/dev/null # into the page cache
}
make h264-1080p-8s.mkv -c:v libx264 -preset veryfast -bf 2 -g 50 -pix_fmt yuv420p
make hevc10-1080p-8s.mkv -c:v libx265 -preset ultrafast -x265-params log-level=error:keyint=50 -pix_fmt yuv420p10le

# Each figure also as one line "NAME: ratio R (wall W, CPU C), target T:
# met|missed", judged by the CPU time; these lines come last, after the
# machine's load at the end.
figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
bench_load start
for kind in "${kinds[@]}"; do
  case $kind in
    decode)
      for f in h264-1080p-8s.mkv hevc10-1080p-8s.mkv; do
        out=$("$JAVA_HOME/bin/java" -Djava.library.path="$build:$build/platform/host" \
          -cp "$build/classes:$build/bench/classes" cz.zentrik.tv.bench.DecodeBench \
          --native "$build/bench/native_decode" --cycles "${cycles:-10}" "$media/$f")
        printf '%s\n' "$out"
        # "  jvm/native W wall (min .., max ..), C cpu (...)"
        printf '%s\n' "$out" | awk -v name="decode ${f%%-*}" '$1 == "jvm/native" {
          printf "%s jvm/native: ratio %s (wall %s, CPU %s), target >= 0.95: %s\n", name, $8, $2, $8,
            ($8 >= 0.95 ? "met" : "missed") }' >>"$figures"
      done
      ;;
    render)
      out=$("$build/bench/video_render" --cycles "${cycles:-40}" "$media/h264-1080p-8s.mkv")
      printf '%s\n' "$out" | grep -Ev '^render .*: ratio ' || true
      printf '%s\n' "$out" | grep -E '^render .*: ratio ' >>"$figures"
      ;;
  esac
done
bench_load end
cat "$figures"
