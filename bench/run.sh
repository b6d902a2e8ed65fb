#!/usr/bin/env bash
# Packet-reading benchmark: every packet of a large file read through the JVM
# and the engine (Demuxer.nRead, a FileSource streaming from disk), side by
# side with plain native av_read_frame loops over the same file, which run the
# same bitstream filters and copy each packet once into a buffer:
#   file:  FFmpeg's own file I/O (32 KiB buffer), as any plain FFmpeg program;
#          the baseline of the headline ratio jvm/file
#   copy:  the engine's I/O shape without the JVM: a 131072-byte custom I/O
#          buffer, each read landing in a transfer buffer first and copied on;
#          jvm/copy is the cost of the host round trip alone
#   pread: the same custom I/O without the transfer copy; jvm/pread adds the
#          cost of that copy
#
#   bench/run.sh [--rounds N] [--passes N] [FILE]
#
# Without FILE it makes (once, cached in the build folder) 60 s of 1080p25
# H.264 (libx264 ultrafast, avcC in Matroska, so the engine runs
# h264_mp4toannexb on it) with 128 kb/s stereo AAC, and reads that. Each round
# runs the four readers one after the other, each with two warm-up passes and
# N timed passes of the read loop; the file comes from the page cache.
# ZNT_BUILD_DIR chooses the build folder (default build/).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZNT_BUILD_DIR:-$here/build}
export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
rounds=9
passes=7
file=""
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=${2:?--rounds wants a number}; shift 2 ;;
    --passes) passes=${2:?--passes wants a number}; shift 2 ;;
    -h|--help) sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "bench: unknown option $1" >&2; exit 2 ;;
    *) file=$1; shift ;;
  esac
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "bench: no build in $build yet; running scripts/setup.sh" >&2
  ZNT_BUILD_DIR=$build "$here/scripts/setup.sh" >&2
fi
cmake --build "$build" -j2 --target bench >/dev/null || { echo "bench: build failed" >&2; exit 1; }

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

native() { "$build/bench/native_read" "$@" "$file" "$passes"; }
jvm() {
  "$JAVA_HOME/bin/java" -Djava.library.path="$build:$build/platform/host" \
    -cp "$build/classes:$build/bench/classes" cz.zentrik.tv.bench.ReadBench "$file" "$passes"
}
# field NAME OUTPUT: the number after "NAME:" in a reader's summary lines.
field() { awk -v k="$1:" '$0 ~ "^" k " " {print $(NF-1)}' <<<"$2"; }
# What a reader delivered, to check that all three read the same packets.
delivered() { awk '/ pass 1:/ {print $(NF-10), $(NF-8)}' <<<"$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

readers=(file copy pread jvm)
run_reader() {
  if [ "$1" = jvm ]; then jvm; else native --io="$1"; fi
}
row() { printf '%-6s %10s %10s %10s %10s %9s %9s %9s\n' "$@"; }

echo "file: $file ($(stat -c %s "$file") bytes), $rounds rounds of $passes passes"
row round file copy pread jvm jvm/file jvm/copy jvm/pread
declare -A med best cpu
for ((r = 1; r <= rounds; r++)); do
  want=""
  declare -A m=()
  for k in "${readers[@]}"; do
    out=$(run_reader "$k")
    got=$(delivered "$out")
    [ -n "$want" ] || want=$got
    if [ "$got" != "$want" ]; then
      echo "bench: the readers disagree on packets and bytes: $want vs $got ($k)" >&2
      exit 1
    fi
    m[$k]=$(field median "$out")
    med[$k]="${med[$k]:-} ${m[$k]}"
    best[$k]="${best[$k]:-} $(field best "$out")"
    cpu[$k]="${cpu[$k]:-} $(field "cpu median" "$out")"
  done
  row "$r" "${m[file]}" "${m[copy]}" "${m[pread]}" "${m[jvm]}" \
    "$(ratio "${m[jvm]}" "${m[file]}")" "$(ratio "${m[jvm]}" "${m[copy]}")" "$(ratio "${m[jvm]}" "${m[pread]}")"
done

summary() {
  local name=$1 pick=$2 f c p j
  local -n values=$3
  f=$(echo ${values[file]} | $pick) c=$(echo ${values[copy]} | $pick)
  p=$(echo ${values[pread]} | $pick) j=$(echo ${values[jvm]} | $pick)
  row "$name" "$f" "$c" "$p" "$j" "$(ratio "$j" "$f")" "$(ratio "$j" "$c")" "$(ratio "$j" "$p")"
}
highest() { tr ' ' '\n' | sort -g | tail -1; }
summary median median med
summary best highest best
summary cpu median cpu
echo "packets/s. median: of the rounds' median passes; best: fastest pass; cpu: median by the reading"
echo "thread's CPU time. Every pass of every reader delivered $want (packets, bytes)."
