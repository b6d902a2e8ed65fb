#!/usr/bin/env bash
# Remakes the reference pictures listed in cases.txt with the host tool
# (scripts/run.sh subs --bare), from the test media of the build folder
# (ZNT_BUILD_DIR, default build/; ctest makes the media). Run it only on
# purpose, when a change of the picture is intended; then look at every PNG
# that changed before committing it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${ZNT_BUILD_DIR:-$root/build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
grep -v '^#' "$here/cases.txt" | while read -r name media stream seconds size options; do
  [ -n "$name" ] || continue
  # shellcheck disable=SC2086 # options are words
  ZNT_BUILD_DIR=$build "$root/scripts/run.sh" subs --bare --stream "$stream" --at "$seconds" --size "$size" \
    $options --out "$tmp/$name" "$build/media/$media" >/dev/null
  mv "$tmp/$name"/*.png "$here/$name.png"
  echo "$name.png"
done
