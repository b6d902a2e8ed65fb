#!/usr/bin/env bash
# Line coverage of src/ by the whole suite: scripts/coverage.sh [CTEST FLAGS...]
# Builds with clang-14's source-based coverage into build-coverage/ (or
# $ZNT_COVERAGE_DIR), runs ctest there (the C++ tests, the JUnit runs, whose
# JVM loads the instrumented libzntplay.so, and the fuzz corpus replays),
# merges the profiles every process wrote, writes an HTML report into
# build-coverage/coverage-html/ and prints the lines covered of each file of
# src/ and, last, "NN.N% of src". Installs clang-14 and llvm-14 (llvm-profdata,
# llvm-cov) when missing (as root). Exits non-zero when a test failed, after
# the report (the figure then undercounts).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZNT_COVERAGE_DIR:-$here/build-coverage}

missing=()
for p in clang-14 llvm-14; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" = 0 ] || { echo "coverage: run as root to install ${missing[*]}" >&2; exit 1; }
  . "$here/scripts/apt.sh"
  znt_apt coverage update >/dev/null
  znt_apt coverage install -y --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  prefix=$("$here/scripts/build-ffmpeg.sh")
  JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64} \
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
    -DCMAKE_CXX_COMPILER=clang++-14 -DZNT_COVERAGE=ON -DZNT_FFMPEG_PREFIX="$prefix" >/dev/null
fi
cmake --build "$build" -j2

# One profile per process and instrumented module (%p, %m): the JVM of a
# JUnit run holds two of them, libzntplay.so and the platform stand-in.
profiles=$build/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
status=0
(cd "$build" && LLVM_PROFILE_FILE="$profiles/%p-%m.profraw" ctest --output-on-failure "$@") || status=$?

llvm-profdata-14 merge -sparse -o "$build/coverage.profdata" "$profiles"/*.profraw
# Every program and library of the build that carries coverage mapping.
objects=()
while IFS= read -r f; do
  if readelf -S "$f" 2>/dev/null | grep -q __llvm_covmap; then
    # llvm-cov takes the first as an argument of its own, the others with -object.
    if [ ${#objects[@]} = 0 ]; then objects+=("$f"); else objects+=(-object "$f"); fi
  fi
done < <(find "$build" -type f \( -name '*.so' -o -perm -u+x \) ! -path "$build/CMakeFiles/*" | sort)
# (llvm-cov warns of "mismatched data" for the fuzz helpers' inline functions
# that some programs carry unused: none of src/.)
cov=(-instr-profile="$build/coverage.profdata" "${objects[@]}")

rm -rf "$build/coverage-html"
llvm-cov-14 show -format=html -output-dir="$build/coverage-html" -show-line-counts-or-regions "${cov[@]}" "$here/src"
llvm-cov-14 export -summary-only "${cov[@]}" "$here/src" >"$build/coverage.json"
python3 - "$build/coverage.json" "$here/" <<'EOF'
import json, sys
data = json.load(open(sys.argv[1]))["data"][0]
root = sys.argv[2]
count = covered = 0
for f in sorted(data["files"], key=lambda f: f["filename"]):
    lines = f["summary"]["lines"]
    if lines["count"] == 0:
        continue
    count += lines["count"]
    covered += lines["covered"]
    print(f"{100.0 * lines['covered'] / lines['count']:5.1f}%  {f['filename'].removeprefix(root)}")
print(f"{100.0 * covered / count:.1f}% of src")
EOF
echo "coverage: report in $build/coverage-html/index.html" >&2
exit $status
