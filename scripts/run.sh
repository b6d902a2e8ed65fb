#!/usr/bin/env bash
# Looks at a media file through the engine with the host tool:
#   scripts/run.sh [info|packets|audio|frames|subs] [options] [FILE]
#   scripts/run.sh [FILE]
# With no command: info, then packets, on FILE or the bundled sample
# (samples/sample.mkv). Builds first when needed: scripts/setup.sh when the
# build folder has no engine yet, else an incremental build of the engine and
# the tool. ZNT_BUILD_DIR chooses the build folder (default build/).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZNT_BUILD_DIR:-$here/build}
export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}

if [ ! -f "$build/libzntplay.so" ] || [ ! -f "$build/CMakeCache.txt" ]; then
  echo "run: no engine in $build yet; running scripts/setup.sh" >&2
  ZNT_BUILD_DIR=$build "$here/scripts/setup.sh" >&2
else
  # Quick when nothing changed; keeps the engine and the tool's classes current.
  log=$(cmake --build "$build" -j2 --target zntplay zntandroid java_classes 2>&1) ||
    { printf '%s\n' "$log" | tail -30 >&2; echo "run: build failed" >&2; exit 1; }
fi

tool() {
  "$JAVA_HOME/bin/java" -Djava.library.path="$build:$build/platform/host" \
    -Dznt.sample="$here/samples/sample.mkv" -cp "$build/classes" cz.zentrik.tv.tool.Main "$@"
}

case "${1:-}" in
  info | packets | audio | frames | subs | -*) tool "$@" ;;
  *)
    # Nothing or just a file: the whole look, description then packets.
    if [ $# -gt 1 ]; then tool "$@"; fi
    tool info "$@"
    echo
    tool packets "$@"
    ;;
esac
