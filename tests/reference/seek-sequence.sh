#!/usr/bin/env bash
# Builds tests/reference/seek-sequence.c against the reference build of
# FFmpeg (the build folder's ZNT_FFMPEG_REFERENCE) into BUILD/seek-sequence
# and runs it:
#   tests/reference/seek-sequence.sh [--build BUILD] FILE AHEAD T1 [T2 ...]
# (see seek-sequence.c). For a file the host tool calls damaged or stops
# reading after seeks: the same seeks through FFmpeg alone. The tool's
# targets for --seeks N --seed K are on its report's seeks lines.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$here/build
if [ "${1:-}" = --build ]; then
  build=$(cd "$2" && pwd)
  shift 2
fi
ffmpeg=$(sed -n 's/^ZNT_FFMPEG_REFERENCE:FILEPATH=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
[ -x "$ffmpeg" ] || { echo "seek-sequence: no reference build in $build (scripts/setup.sh makes one)" >&2; exit 2; }
prefix=$(dirname "$(dirname "$ffmpeg")")
program=$build/seek-sequence
if [ ! -x "$program" ] || [ "$here/tests/reference/seek-sequence.c" -nt "$program" ]; then
  cc -std=gnu11 -O1 -Wall -Wextra -Werror -o "$program" "$here/tests/reference/seek-sequence.c" -I"$prefix/include" \
    -L"$prefix/lib" -Wl,-rpath,"$prefix/lib" -Wl,--disable-new-dtags -lavformat -lavcodec -lavutil
fi
LD_LIBRARY_PATH=$prefix/lib exec "$program" "$@"
