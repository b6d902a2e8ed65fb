# What the benchmark scripts share; sourced once here= and build= are set.

# bench_args "$@": the options of a benchmark script that takes no others:
# --cycles N into $cycles (the script sets its default first) and -h/--help,
# which prints the script's opening comment.
bench_args() {
  while [ $# -gt 0 ]; do
    case $1 in
      --cycles) cycles=${2:?--cycles wants a number}; shift 2 ;;
      -h|--help) sed -n '2,/^[^#]/{/^#/{s/^# \{0,1\}//;p}}' "$0"; exit 0 ;;
      *) echo "bench: unknown argument $1" >&2; exit 2 ;;
    esac
  done
}

# bench_build WHO TARGET...: builds the targets in $build, setting the
# machine up first when there is no build there yet. WHO names the script in
# messages.
bench_build() {
  local who=$1 log
  shift
  if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "$who: no build in $build yet; running scripts/setup.sh" >&2
    ZNT_BUILD_DIR=$build "$here/scripts/setup.sh" >&2
  fi
  log=$(cmake --build "$build" -j2 --target "$@" 2>&1) ||
    { printf '%s\n' "$log" | tail -30 >&2; echo "$who: build failed" >&2; exit 1; }
}

# bench_load WHEN: the machine's load (/proc/loadavg) with a word for when,
# printed at the start and the end of every benchmark script, since every
# figure depends on it.
bench_load() {
  echo "load at $1: $(cut -d' ' -f1-3 /proc/loadavg)"
}

# view_media KIND...: the media of the viewer benchmarks (bench/first.sh,
# bench/seek.sh); makes each file once into the build folder's bench/media
# and prints its path:
#   mkv        30 s of 1080p25 H.264 (testsrc2, libx264 veryfast, two
#              B-frames, a key frame every 2 s) with 128 kb/s stereo AAC, in
#              Matroska as Debian's ffmpeg writes it (with cues)
#   ts         the same streams copied into MPEG-TS
#   mp4-start  the same in MP4 with the moov box at the start (+faststart)
#   mp4-end    the same in MP4 with the moov box at the end (ffmpeg's default)
# The copies are bit-identical streams, so the containers alone differ.
view_media() {
  local media=$build/bench/media kind file
  mkdir -p "$media"
  local src=$media/view-h264-1080p-30s.mkv
  if [ ! -f "$src" ]; then
    echo "bench: making $src" >&2
    ffmpeg -nostdin -hide_banner -loglevel error -y \
      -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=30 \
      -f lavfi -i sine=frequency=440:sample_rate=48000:duration=30 \
      -c:v libx264 -preset veryfast -bf 2 -g 50 -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 \
      -f matroska "$src.part"
    mv "$src.part" "$src"
  fi
  for kind in "$@"; do
    case $kind in
      mkv) file=$src ;;
      ts) file=${src%.mkv}.ts ;;
      mp4-start) file=${src%.mkv}-moov-start.mp4 ;;
      mp4-end) file=${src%.mkv}-moov-end.mp4 ;;
      *) echo "bench: no media of kind $kind" >&2; return 1 ;;
    esac
    if [ ! -f "$file" ]; then
      echo "bench: making $file" >&2
      case $kind in
        ts) ffmpeg -nostdin -hide_banner -loglevel error -y -i "$src" -c copy -f mpegts "$file.part" ;;
        mp4-start) ffmpeg -nostdin -hide_banner -loglevel error -y -i "$src" -c copy -movflags +faststart -f mp4 "$file.part" ;;
        mp4-end) ffmpeg -nostdin -hide_banner -loglevel error -y -i "$src" -c copy -f mp4 "$file.part" ;;
      esac
      mv "$file.part" "$file"
    fi
    cat "$file" >/dev/null # into the page cache
    echo "$file"
  done
}

# hdr10_media SIZE: 4 pictures of testsrc2 at SIZE as HEVC Main10 with PQ,
# BT.2020, a 1000 cd/m2 mastering display and content light level
# (1000/400), the media of the tone-mapping and HDR-screen benchmarks; made
# once into the build folder's bench/media, its path printed.
hdr10_media() {
  local media=$build/bench/media
  local file=$media/hdr10-$1.mkv
  mkdir -p "$media"
  if [ ! -f "$file" ]; then
    echo "bench: making $file" >&2
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=$1:rate=25" -frames:v 4 \
      -c:v libx265 -preset ultrafast -x265-params "log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50):max-cll=1000,400" \
      -pix_fmt yuv420p10le -f matroska "$file.part"
    mv "$file.part" "$file"
  fi
  printf '%s\n' "$file"
}

# hdr10_sizes PROGRAM PREFIX FIGURES CYCLES F1080 F2160: runs the build's
# bench/PROGRAM on the 1080p media F1080 for CYCLES cycles and on the 2160p
# media F2160 for a third of them; prints what it says but its ratio lines
# (those starting with PREFIX and ": ratio"), which go to the file FIGURES.
hdr10_sizes() {
  local program=$1 prefix=$2 figures=$3 cycles=$4 f1080=$5 f2160=$6 out run
  for run in "$f1080 $cycles" "$f2160 $(( (cycles + 2) / 3 ))"; do
    set -- $run
    out=$("$build/bench/$program" --cycles "$2" "$1")
    printf '%s\n' "$out" | grep -Ev "^$prefix .*: ratio " || true
    printf '%s\n' "$out" | grep -E "^$prefix .*: ratio " >>"$figures"
  done
}
