#!/usr/bin/env bash
# Sets up (packages, FFmpeg cache, build) and runs every test with ctest.
# ZNT_SANITIZE=1 builds and tests the address/undefined sanitizer variant in
# build-asan/ instead; ZNT_ARCH=i386 the 32-bit variant in build-i386/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "${ZNT_SANITIZE:-0}" = 1 ]; then
  export ZNT_BUILD_DIR=${ZNT_BUILD_DIR:-$here/build-asan}
  "$here/scripts/setup.sh" -DZNT_SANITIZE=ON
elif [ "${ZNT_ARCH:-}" = i386 ]; then
  export ZNT_BUILD_DIR=${ZNT_BUILD_DIR:-$here/build-i386}
  "$here/scripts/setup.sh"
else
  "$here/scripts/setup.sh"
fi
cd "${ZNT_BUILD_DIR:-$here/build}"
# The emulated 32-bit run is slow: its tests run side by side, one per core.
jobs=()
[ "${ZNT_ARCH:-}" = i386 ] && jobs=(-j"$(nproc)")
ctest --output-on-failure "${jobs[@]}" "$@"
