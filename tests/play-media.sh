#!/usr/bin/env bash
# The real-file check of the host tool: plays every file of the test media
# (BUILD/media, made by scripts/make-media.sh) three times with `play`:
#   plain      as a viewer starts it;
#   seeks      --seeks 3 (the tool's seeded targets over the file);
#   switches   --seeks 3 --seed 2 with every opt-in switch that applies:
#              --deinterlace auto and the system font folder always,
#              --match-rate always where there is video, --passthrough
#              where the sound packs for a receiver (else --night), and
#              --captions CCn where the video carries captions, else
#              --teletext where a teletext stream is.
# A file that plays clean plainly must play clean in the other two runs
# (exit status 0: not damaged, not cut short, no read error); a file that
# does not (the media made damaged on purpose) must end the other runs
# without a crash or a hang. Seeks that did not land at a key frame at or
# before their target within the largest key-frame interval are noted, not
# counted: FFmpeg's seeks in MPEG-TS, MPEG-PS and AVI land past the target
# or on a picture that is no key frame. The files of `known` play wrongly
# after seeks through FFmpeg's own API too (src/demux/README.md): a run of
# theirs whose times jump is a "known:" line, not counted; any other failure
# of theirs counts.
#   tests/play-media.sh [BUILD [JOBS]]     (BUILD defaults to build/)
# Prints a "broken:" line per file and run that breaks the rule, a "note:"
# line per run with seeks that landed wide and a "known:" line per run of a
# known file that did not play clean, then a summary; exits 1 when a run
# broke the rule. The runs' reports stay in BUILD/play-media/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
jobs=${2:-4}
media=$build/media
out=$build/play-media
# Fragmented MP4 whose fragments FFmpeg 9.0.2 reads as seeks need them (a
# complete segment index): after seeks it gives packets out of order.
known=" frag-split-sidx.mp4 frag-styp-sidx.mp4 frag-inter-sidx.mp4 "
export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
[ -d "$media" ] || { echo "play-media: no $media (run the suite's make_media first)" >&2; exit 2; }
rm -rf "$out"
mkdir -p "$out"

# One file: its three runs, a line per broken rule on stdout.
check() {
  local file=$1 name=${1##*/}
  local dir=$out/$name
  mkdir -p "$dir"
  tool() {
    timeout 300 "$JAVA_HOME/bin/java" -Djava.library.path="$build:$build/platform/host" \
      -cp "$build/classes" cz.zentrik.tv.tool.Main "$@"
  }
  local switches=(--deinterlace auto --system-fonts /usr/share/fonts)
  case "$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "$file" 2>/dev/null)" in
    ac3 | eac3 | dts | truehd | mlp) switches+=(--passthrough) ;;
    ?*) switches+=(--night) ;;
  esac
  ffprobe -v error -select_streams V -show_entries stream=index -of csv=p=0 "$file" 2>/dev/null | grep -q . &&
    switches+=(--match-rate always)
  local cc
  cc=$(tool info --captions "$file" 2>/dev/null | sed -n 's/^captions: \(CC[1-4]\).*/\1/p')
  if [ -n "$cc" ]; then
    switches+=(--captions "$cc")
  elif ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$file" 2>/dev/null | grep -qx dvb_teletext; then
    switches+=(--teletext)
  fi
  local plain=0 run status
  tool play --out "$dir/plain" "$file" >"$dir/plain.txt" 2>&1 || plain=$?
  for run in seeks switches; do
    local args=(--seeks 3)
    [ $run = switches ] && args+=(--seed 2 "${switches[@]}")
    status=0
    tool play "${args[@]}" --out "$dir/$run" "$file" >"$dir/$run.txt" 2>&1 || status=$?
    if [ $status = 124 ] || [ $status -gt 128 ] || grep -q "playback failed\|hs_err\|Sanitizer" "$dir/$run.txt"; then
      echo "broken: $name $run (${args[*]}): crashed or hung (status $status)"
    elif [ $plain = 0 ] && [ $status != 0 ] && [[ $known == *" $name "* ]] &&
      grep -q "^zntplay: .*$name: the file is damaged: its times jump" "$dir/$run.txt"; then
      echo "known: $name $run (${args[*]}): $(grep -m1 '^zntplay: .*'"$name" "$dir/$run.txt" || echo "status $status")"
    elif [ $plain = 0 ] && [ $status != 0 ]; then
      echo "broken: $name $run (${args[*]}): $(grep -m1 '^zntplay: .*'"$name" "$dir/$run.txt" || echo "status $status")"
    elif [ $plain = 0 ] && ! grep -Eq '^seeks: +([0-9]+) done, \1 landed' "$dir/$run.txt"; then
      echo "note: $name $run: $(grep -m1 '^seeks:' "$dir/$run.txt" | tr -s ' ' || echo 'no seeks line')"
    fi
  done
}
export -f check
export build out known JAVA_HOME

files=()
for f in "$media"/*; do
  case "$f" in *.idx | *.sub | *.txt | *.png) continue ;; esac
  [ -f "$f" ] && files+=("$f")
done
lines=$(printf '%s\0' "${files[@]}" | xargs -0 -n1 -P "$jobs" bash -c 'check "$1"' _ | sort)
[ -n "$lines" ] && echo "$lines"
broken=$(grep -c '^broken:' <<<"$lines" || true)
notes=$(grep -c '^note:' <<<"$lines" || true)
knowns=$(grep -c '^known:' <<<"$lines" || true)
echo "play-media: ${#files[@]} files, 3 runs each: $broken runs broke the rule, $notes with seeks that landed wide, $knowns known FFmpeg seek faults (reports in $out)"
[ "$broken" = 0 ]
