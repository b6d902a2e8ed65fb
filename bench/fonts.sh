#!/usr/bin/env bash
# The device's font folder (Subtitles.nSystemFonts): what it costs in time
# and memory (bench/system_fonts.cpp says how each figure is measured):
#   first scan of the folder into an empty cache, in seconds
#   a later start with the cache, in seconds
#   the fonts set up again with the folder on (a new file), in milliseconds
#   resident memory after a Latin-only film, without and with the folder,
#   and after a CJK line; the composites of three CJK lines in a row
#
#   bench/fonts.sh [FOLDER]
#
# FOLDER defaults to a stand-in for a device's font folder: one folder of
# links to every font of Debian's fonts-noto-core and fonts-noto-cjk, made
# in the build folder. The cache is a new empty folder each run. Test media
# from the build folder (ctest makes it). ZNT_BUILD_DIR chooses the build
# folder (default build/).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZNT_BUILD_DIR:-$here/build}
case ${1:-} in -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
. "$here/bench/lib.sh"
bench_build fonts system_fonts

folder=${1:-}
if [ -z "$folder" ]; then
  folder=$build/bench/noto-fonts
  if [ ! -d "$folder" ]; then
    mkdir -p "$folder.part"
    ln -s /usr/share/fonts/truetype/noto/* /usr/share/fonts/opentype/noto/* "$folder.part/"
    mv "$folder.part" "$folder"
  fi
fi
[ -f "$build/media/subs-scripts.mkv" ] || { echo "fonts: no test media in $build/media (run ctest)" >&2; exit 1; }
cache=$(mktemp -d)
trap 'rm -rf "$cache"' EXIT
echo "folder: $folder ($(find -L "$folder" -maxdepth 1 -type f | wc -l) files, $(du -shL "$folder" | cut -f1))"
bench_load start
"$build/bench/system_fonts" "$folder" "$cache" "$build/media"
bench_load end
