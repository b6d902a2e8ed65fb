#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian 12 machine (run as
# root), builds FFmpeg 9.0 into its cache when missing, and configures and
# builds the project into build/. Safe to run again: installed packages and a
# finished FFmpeg build are reused.
#
# ZNT_ARCH=i386 sets up the 32-bit x86 variant instead (into build-i386/): the
# i386 multiarch packages beside the machine's own, FFmpeg built for i386, and
# the project configured with cmake/i386-linux-gnu.cmake. Where the kernel
# cannot run 32-bit programs, they run under qemu's user-mode emulation.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
arch=${ZNT_ARCH:-}
case "$arch" in
  "") build=${ZNT_BUILD_DIR:-$here/build} ;;
  i386) build=${ZNT_BUILD_DIR:-$here/build-i386} ;;
  *) echo "setup: ZNT_ARCH=$arch: only i386 is known" >&2; exit 1 ;;
esac

packages=(
  build-essential cmake pkg-config nasm xz-utils
  libass-dev libdav1d-dev zlib1g-dev
  openjdk-17-jdk-headless googletest libgtest-dev libbenchmark-dev junit5
  fonts-noto-core fonts-dejavu-core ffmpeg mkvtoolnix python3
)
if [ "$arch" = i386 ]; then
  packages+=(g++-multilib libass-dev:i386 libdav1d-dev:i386 zlib1g-dev:i386 libgtest-dev:i386
             openjdk-17-jdk-headless:i386 qemu-user)
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    [ "$(id -u)" = 0 ] || { echo "setup: run as root to add the i386 architecture" >&2; exit 1; }
    dpkg --add-architecture i386
  fi
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  if [ "$(id -u)" != 0 ]; then
    echo "setup: run as root to install packages" >&2
    exit 1
  fi
  apt-get update >/dev/null || { echo "setup: apt-get update failed; check the network" >&2; exit 1; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null ||
    { echo "setup: installing ${missing[*]} failed" >&2; exit 1; }
fi

prefix=$(ZNT_ARCH=$arch "$here/scripts/build-ffmpeg.sh")
export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
target=()
[ "$arch" = i386 ] && target=(-DCMAKE_TOOLCHAIN_FILE="$here/cmake/i386-linux-gnu.cmake")
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZNT_FFMPEG_PREFIX="$prefix" "${target[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
