#!/usr/bin/env bash
# Play-window benchmark: what the window spends converting a 1080p picture
# for the screen and laying the subtitle bitmap over it, against the contact
# sheet's conversion of the same buffer (bench/java/.../WindowBench.java:
# made-up YV12, RGBX and HDR-screen buffers, interleaved in every cycle).
# The window converts in bands side by side: the figure is its wall time
# over the sheet's single-threaded one (target: no more), with the CPU-time
# ratio beside it and the milliseconds a picture against the 40 ms a picture
# has at 25 fps.
#
#   bench/window.sh [--cycles N]
#
# Cycles default to 20 (after two warm-up cycles). ZNT_BUILD_DIR chooses the
# build folder (default build/).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZNT_BUILD_DIR:-$here/build}
cycles=20
. "$here/bench/lib.sh"
bench_args "$@"
export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
bench_build window bench

bench_load start
"$JAVA_HOME/bin/java" -Djava.awt.headless=true -cp "$build/classes:$build/bench/classes" cz.zentrik.tv.bench.WindowBench --cycles "$cycles"
bench_load end
