#!/usr/bin/env bash
# Runs one fuzz target with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer:
#   scripts/fuzz.sh [--path PATH] TARGET [SECONDS] [LIBFUZZER FLAGS...]
# TARGET is the name of a tests/fuzz/TARGET_fuzz.cpp (demuxer, ...); SECONDS
# defaults to 60. scripts/fuzz.sh --list prints the target names, one a line.
# --path steers every input the run makes onto one path of the target
# (tests/fuzz/fuzz_steer.h; the target's table kPaths names them).
# An input that makes the process resident in more than 1 GB (a TV box's
# memory) is a finding. A target that measures its inputs' own heap
# (fuzz_heap_begin, fuzz_input.h) aborts on an input that holds more than
# 1 GB itself, and the process may then be resident in up to 2 GB: under the
# sanitizers a run is resident in about 500 MB before its first heavy
# input (freed blocks in the quarantine, shadow, libFuzzer's tables, the
# streams read at start), which the 1 GB limit counted against the input.
# Builds with clang-14 into build-fuzz/ (or $ZNT_FUZZ_DIR) first (the
# machine set up by scripts/setup.sh); installs clang-14 and
# libclang-rt-14-dev when missing (as root).
#
# The committed seed corpus (tests/fuzz/corpus/TARGET) is read, never
# written: new inputs go to build-fuzz/corpus/TARGET (TARGET-PATH when
# steered). Each run works in a folder of its own, build-fuzz/runs/NAME
# (printed first), where libFuzzer's workers (-jobs) write their
# fuzz-N.log: runs side by side keep their logs apart. A crashing input is
# saved in build-fuzz/crashes/TARGET/; copy it to tests/fuzz/crashes/TARGET/
# with the fix, and ctest replays it from then on.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = --list ]; then
  for f in "$here"/tests/fuzz/*_fuzz.cpp; do
    f=${f##*/}
    echo "${f%_fuzz.cpp}"
  done
  exit 0
fi
path=
if [ "${1:-}" = --path ]; then
  path=${2:?fuzz.sh: --path needs a name}
  shift 2
fi
target=${1:?usage: fuzz.sh [--path PATH] TARGET [SECONDS] [LIBFUZZER FLAGS...] or fuzz.sh --list}
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
[ -f "$here/tests/fuzz/${target}_fuzz.cpp" ] || { echo "fuzz: no target $target" >&2; exit 2; }
build=${ZNT_FUZZ_DIR:-$here/build-fuzz}

missing=()
for p in clang-14 libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" = 0 ] || { echo "fuzz: run as root to install ${missing[*]}" >&2; exit 1; }
  . "$here/scripts/apt.sh"
  znt_apt fuzz update >/dev/null
  znt_apt fuzz install -y --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  prefix=$("$here/scripts/build-ffmpeg.sh")
  JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64} \
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
    -DCMAKE_CXX_COMPILER=clang++-14 -DZNT_FUZZ=ON -DZNT_FFMPEG_PREFIX="$prefix" >/dev/null
fi
# Runs started at once build one after another, not into each other.
mkdir -p "$build"
flock "$build/.build.lock" cmake --build "$build" --target "${target}_fuzzer" -j2 >/dev/null

name=$target${path:+-$path}
corpus=$build/corpus/$name
run=$build/runs/$name-$(date -u +%Y%m%d-%H%M%S)-$$
mkdir -p "$corpus" "$build/crashes/$target" "$run"
echo "fuzz: run folder $run" >&2
export ZNT_FUZZ_PATH=$path
rss=1024
grep -q fuzz_heap_begin "$here/tests/fuzz/${target}_fuzz.cpp" && rss=2048
export UBSAN_OPTIONS=print_stacktrace=1
signals=()
if [[ $target == *_jvm ]]; then
  # The JVM takes SIGSEGV (and others) for itself: neither libFuzzer nor the
  # sanitizers may claim them. Leaks of the JVM's own are suppressed, the
  # engine's are not. Every target leaves out fontconfig's (the file says why).
  export ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:allow_user_segv_handler=1:detect_leaks=1
  cat "$here/tests/lsan-jvm.supp" "$here/tests/lsan-fontconfig.supp" >"$run/lsan.supp"
  signals=(-handle_segv=0 -handle_bus=0 -handle_fpe=0 -handle_ill=0 -handle_usr1=0 -handle_usr2=0 -handle_xfsz=0)
else
  export ASAN_OPTIONS=detect_leaks=1
  cp "$here/tests/lsan-fontconfig.supp" "$run/lsan.supp"
fi
export LSAN_OPTIONS=suppressions=$run/lsan.supp:print_suppressions=0
cd "$run"
exec "$build/tests/fuzz/${target}_fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=60 -rss_limit_mb=$rss \
  "${signals[@]}" -artifact_prefix="$build/crashes/$target/" "$@" "$corpus" "$here/tests/fuzz/corpus/$target"
