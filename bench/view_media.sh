# The media of the viewer benchmarks (bench/first.sh, bench/seek.sh); sourced
# once here= and build= are set. view_media KIND... makes each file once into
# the build folder's bench/media and prints its path:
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
