#!/usr/bin/env bash
# Sets up (packages, FFmpeg cache, build) and runs every test with ctest.
# ZNT_SANITIZE=1 builds and tests the address/undefined sanitizer variant in
# build-asan/ instead; ZNT_ARCH=i386, armhf or arm64 the variant of that
# architecture in build-ARCH/; ZNT_TSAN=1 a ThreadSanitizer build in
# build-tsan/, where only the tests with threads run (ctest label `threads`).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "${ZNT_SANITIZE:-0}" = 1 ]; then
  export ZNT_BUILD_DIR=${ZNT_BUILD_DIR:-$here/build-asan}
  "$here/scripts/setup.sh" -DZNT_SANITIZE=ON
elif [ "${ZNT_TSAN:-0}" = 1 ]; then
  export ZNT_BUILD_DIR=${ZNT_BUILD_DIR:-$here/build-tsan}
  "$here/scripts/setup.sh" -DZNT_TSAN=ON
  cd "$ZNT_BUILD_DIR"
  exec ctest --output-on-failure -L threads "$@"
elif [ -n "${ZNT_ARCH:-}" ]; then
  export ZNT_BUILD_DIR=${ZNT_BUILD_DIR:-$here/build-$ZNT_ARCH}
  "$here/scripts/setup.sh"
else
  "$here/scripts/setup.sh"
fi
cd "${ZNT_BUILD_DIR:-$here/build}"
# The emulated runs are slow: their tests run side by side, one per core.
jobs=()
[ -n "${ZNT_ARCH:-}" ] && jobs=(-j"$(nproc)")
ctest --output-on-failure "${jobs[@]}" "$@"
