#!/usr/bin/env bash
# Soak run of the play command (not a test): a long file played through the
# whole engine with many seeks, watching for growth of resident memory and for
# native handles that are not closed.
#
#   bench/soak.sh [--seeks N] [--seed K] [FILE]
#
# Without FILE it makes (once, cached in the build folder) 10 minutes of 1080p25
# with all three kinds of stream: 20 s of H.264 (libx264 ultrafast, a key frame
# every 2 s) repeated 30 times by the concat demuxer without re-encoding, 10
# minutes of 5.1 AAC encoded in one piece (so its times run on without a seam),
# and an ASS track with a line every 4 s in a font carried only as an
# attachment (NotoSerifHebrew-Regular.ttf). It plays the file as fast as it
# decodes with 50 seeded seeks (default seed 1) and prints the resident memory
# of the JVM after the first minute (a quarter of the run when the run takes
# under four minutes) and at the end (after every handle is closed), their
# growth (the target is under 5 %), and the native handles created and closed
# (they must be equal). The play report is printed too. The Java heap is fixed
# at 256 MB and touched at start, so that resident memory follows the native
# side, not the heap growing towards the machine's default maximum.
# ZNT_BUILD_DIR chooses the build folder (default build/).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZNT_BUILD_DIR:-$here/build}
export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
seeks=50
seed=1
file=""
while [ $# -gt 0 ]; do
  case $1 in
    --seeks) seeks=${2:?--seeks wants a number}; shift 2 ;;
    --seed) seed=${2:?--seed wants a number}; shift 2 ;;
    -h|--help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "soak: unknown option $1" >&2; exit 2 ;;
    *) file=$1; shift ;;
  esac
done

. "$here/bench/lib.sh"
bench_build soak zntplay zntandroid java_classes

if [ -z "$file" ]; then
  file=$build/bench/media/soak-1080p.mkv
  if [ ! -f "$file" ]; then
    echo "soak: making $file (10 min of 1080p H.264, 5.1 AAC, ASS)" >&2
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    mkdir -p "$(dirname "$file")"
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=20 \
      -c:v libx264 -preset ultrafast -g 50 -pix_fmt yuv420p "$tmp/part.mkv"
    ffmpeg -nostdin -hide_banner -loglevel error -y \
      -f lavfi -i "aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*554*t)|0.3*sin(2*PI*659*t)|0.3*sin(2*PI*110*t)|0.2*sin(2*PI*880*t)|0.2*sin(2*PI*988*t):s=48000:d=600:c=5.1" \
      -c:a aac -b:a 192k "$tmp/sound.mka"
    for _ in $(seq 30); do echo "file '$tmp/part.mkv'"; done >"$tmp/list.txt"
    {
      printf '[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\n\n[V4+ Styles]\n'
      printf 'Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n'
      printf 'Style: Default,Noto Serif Hebrew,72,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,3,1,2,40,40,40,177\n\n'
      printf '[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n'
      for i in $(seq 0 149); do
        s=$((i * 4)); e=$((s + 3))
        printf 'Dialogue: 0,0:%02d:%02d.00,0:%02d:%02d.00,Default,,0,0,0,,שלום %d\n' $((s / 60)) $((s % 60)) $((e / 60)) $((e % 60)) "$i"
      done
    } >"$tmp/lines.ass"
    ffmpeg -nostdin -hide_banner -loglevel error -y -f concat -safe 0 -i "$tmp/list.txt" -i "$tmp/sound.mka" \
      -i "$tmp/lines.ass" -map 0:v -map 1:a -map 2 -c copy \
      -attach /usr/share/fonts/truetype/noto/NotoSerifHebrew-Regular.ttf -metadata:s:t:0 mimetype=font/ttf \
      -f matroska "$file.part"
    mv "$file.part" "$file"
  fi
fi
[ -f "$file" ] || { echo "soak: $file: no such file" >&2; exit 1; }

out=$(mktemp -d)
"$JAVA_HOME/bin/java" -Xms256m -Xmx256m -XX:+AlwaysPreTouch -Djava.library.path="$build:$build/platform/host" \
  -Dznt.progress.ms=10000 -cp "$build/classes" cz.zentrik.tv.tool.Main play --seeks "$seeks" --seed "$seed" \
  --out "$out" "$file" >"$out/stdout" 2>"$out/stderr" &
pid=$!
# Resident memory once a second (kB), to pick the figure after the first minute.
: >"$out/rss"
while kill -0 "$pid" 2>/dev/null; do
  awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" >>"$out/rss" 2>/dev/null || true
  sleep 1
done
wait "$pid" && code=0 || code=$?
cat "$out/stdout"
[ "$code" = 0 ] || { cat "$out/stderr" >&2; echo "soak: play exited with $code" >&2; }
# The report's "now" figure: resident memory after every handle was closed.
end=$(sed -n 's/^memory: .*now \([0-9.]*\) MB.*/\1/p' "$out/stdout")
handles=$(sed -n 's/^handles: *\([0-9]*\) created, \([0-9]*\) closed.*/\1 \2/p' "$out/stdout")
echo
samples=$(grep -c . "$out/rss" || true)
at=60
[ "$samples" -ge 240 ] || at=$((samples / 4))
first=$(sed -n "$((at > 0 ? at : 1))p" "$out/rss")
if [ -n "$first" ] && [ -n "$end" ]; then
  awk -v a="$first" -v b="$end" -v s="$at" -v n="$samples" 'BEGIN {
    a = a * 1024 / 1e6
    printf "soak: resident after %d s of a %d s run %.1f MB, at the end %.1f MB: growth %+.1f %% (target under 5 %%)\n", s, n, a, b, (b - a) * 100 / a }'
else
  echo "soak: no resident memory figures"
fi
read -r created closed <<<"${handles:-? ?}"
echo "soak: native handles created $created, closed $closed$([ "$created" = "$closed" ] && echo " (equal)" || echo " (NOT EQUAL)")"
rm -rf "$out"
exit "$code"
