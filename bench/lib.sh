# What the benchmark scripts share; sourced once here= and build= are set.

# bench_build WHO TARGET...: builds the targets in $build, setting the
# machine up first when there is no build there yet. WHO names the script in
# messages.
bench_build() {
  local who=$1 log
  shift
  if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "$who: no build in $build yet; running scripts/setup.sh" >&2
    ZNT_BUILD_DIR=$build "$here/scripts/setup.sh" >&2
  fi
  log=$(cmake --build "$build" -j2 --target "$@" 2>&1) ||
    { printf '%s\n' "$log" | tail -30 >&2; echo "$who: build failed" >&2; exit 1; }
}

# bench_load WHEN: the machine's load (/proc/loadavg) with a word for when,
# printed at the start and the end of every benchmark script, since every
# figure depends on it.
bench_load() {
  echo "load at $1: $(cut -d' ' -f1-3 /proc/loadavg)"
}
