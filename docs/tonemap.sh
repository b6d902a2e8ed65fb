#!/usr/bin/env bash
# Makes docs/tonemap.png, the before/after picture of docs/tonemap.md:
# an SDR picture (FFmpeg's mandelbrot source, BT.709) turned into HDR10 the
# way a mastering house would (zscale: PQ, BT.2020, SDR white at 203 cd/m2;
# x265 Main10 with a 1000 cd/m2 mastering display), then drawn by the engine
# through the host tool: `frames --display as-is` (what an SDR screen shows
# of HDR10 today) and `frames --display sdr` (tone-mapped), beside the SDR
# original. Debian's ffmpeg makes the media and joins the three.
#
#   docs/tonemap.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
src="mandelbrot=size=320x180:rate=25:start_scale=1.2:end_scale=0.3:outer=normalized_iteration_count"
ff -f lavfi -i "$src" -frames:v 1 -vf "format=rgb24" "$tmp/sdr.png"
ff -f lavfi -i "$src" -frames:v 1 \
  -vf "zscale=tin=iec61966-2-1:pin=bt709:min=gbr:rin=pc:t=smpte2084:p=bt2020:m=bt2020nc:r=tv:npl=203,format=yuv420p10le" \
  -c:v libx265 -preset ultrafast \
  -x265-params "log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:range=limited:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50):max-cll=1000,400" \
  "$tmp/hdr10.mkv"
"$here/scripts/run.sh" frames --display as-is --out "$tmp/as-is" "$tmp/hdr10.mkv" >/dev/null
"$here/scripts/run.sh" frames --display sdr --out "$tmp/sdr" "$tmp/hdr10.mkv" >/dev/null
label() { # IN OUT TEXT
  ff -i "$1" -vf "drawtext=text='$3':x=8:y=8:fontsize=13:fontcolor=white:box=1:boxcolor=black@0.6:boxborderw=4" "$2"
}
label "$tmp/sdr.png" "$tmp/a.png" "SDR original"
label "$tmp/as-is/hdr10-0.000s.png" "$tmp/b.png" "HDR10 as-is"
label "$tmp/sdr/hdr10-0.000s.png" "$tmp/c.png" "HDR10 tone-mapped (SDR screen)"
ff -i "$tmp/a.png" -i "$tmp/b.png" -i "$tmp/c.png" -filter_complex "hstack=inputs=3,format=rgb24" \
  -frames:v 1 "$here/docs/tonemap.png"
echo "docs/tonemap.png"
