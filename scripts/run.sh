#!/usr/bin/env bash
# Runs the host tool on a media file through the engine:
#   scripts/run.sh [FILE]                    play FILE (or the bundled sample,
#                                            samples/sample.mkv) as the TV app does
#   scripts/run.sh play [options] [FILE]     the same with options (--help)
#   scripts/run.sh COMMAND [options] [FILE]  another command (run.sh --help)
# Builds first when needed: scripts/setup.sh when the build folder has no
# engine yet, else an incremental build of the engine and the tool.
# ZNT_BUILD_DIR chooses the build folder (default build/).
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

# A command word anywhere goes to the tool as it is (options may come first);
# without one, the main job: play.
for arg in "$@"; do
  case "$arg" in
    info | packets | frames | audio | subs | play | -h | --help) exec_tool=1 ;;
  esac
done
if [ -n "${exec_tool:-}" ]; then tool "$@"; else tool play "$@"; fi
