#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian 12 machine (run as
# root), builds FFmpeg 9.0 into its cache when missing, and configures and
# builds the project into build/. Safe to run again: installed packages and a
# finished FFmpeg build are reused.
#
# ZNT_ARCH=i386 sets up the 32-bit x86 variant instead (into build-i386/): the
# i386 multiarch packages beside the machine's own, FFmpeg built for i386, and
# the project configured with cmake/i386-linux-gnu.cmake. ZNT_ARCH=armhf and
# ZNT_ARCH=arm64 do the same for 32-bit and 64-bit ARM (build-armhf/,
# build-arm64/) with Debian's cross compilers and that architecture's
# packages. Where the kernel cannot run the target's programs, they run under
# qemu's user-mode emulation.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
arch=${ZNT_ARCH:-}
case "$arch" in
  "") build=${ZNT_BUILD_DIR:-$here/build} ;;
  i386) build=${ZNT_BUILD_DIR:-$here/build-i386}; toolchain=i386-linux-gnu cross=(g++-i686-linux-gnu) ;;
  armhf) build=${ZNT_BUILD_DIR:-$here/build-armhf}; toolchain=armhf-linux-gnueabihf cross=(g++-arm-linux-gnueabihf) ;;
  arm64) build=${ZNT_BUILD_DIR:-$here/build-arm64}; toolchain=aarch64-linux-gnu cross=(g++-aarch64-linux-gnu) ;;
  *) echo "setup: ZNT_ARCH=$arch: only i386, armhf and arm64 are known" >&2; exit 1 ;;
esac

packages=(
  build-essential cmake pkg-config nasm xz-utils
  libass-dev libdav1d-dev zlib1g-dev libfontconfig-dev libzvbi-dev
  openjdk-17-jdk-headless googletest libgtest-dev junit5
  # The tool's play window: the JDK's X11 toolkit library (the headless packages lack it) and the X server
  # its test runs on.
  openjdk-17-jre xvfb
  fonts-noto-core fonts-noto-cjk fonts-noto-mono fonts-dejavu-core ffmpeg mkvtoolnix python3
)
if [ -n "$arch" ]; then
  packages+=("${cross[@]}" libass-dev:"$arch" libfontconfig-dev:"$arch" libdav1d-dev:"$arch" zlib1g-dev:"$arch" libzvbi-dev:"$arch"
             libgtest-dev:"$arch" openjdk-17-jdk-headless:"$arch" qemu-user)
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    [ "$(id -u)" = 0 ] || { echo "setup: run as root to add the $arch architecture" >&2; exit 1; }
    dpkg --add-architecture "$arch"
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
  . "$here/scripts/apt.sh"
  znt_apt setup update >/dev/null || { echo "setup: apt-get update failed; check the network" >&2; exit 1; }
  znt_apt setup install -y --no-install-recommends "${missing[@]}" >/dev/null ||
    { echo "setup: installing ${missing[*]} failed" >&2; exit 1; }
fi

prefix=$(ZNT_ARCH=$arch "$here/scripts/build-ffmpeg.sh")
# The reference `ffmpeg` program the tests compare the engine with: built for
# the machine's own architecture only; the other variants skip those checks.
reference=()
if [ -z "$arch" ]; then
  reference=(-DZNT_FFMPEG_REFERENCE="$(ZNT_FFMPEG_FLAVOR=reference "$here/scripts/build-ffmpeg.sh")/bin/ffmpeg")
fi
export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
target=()
[ -n "$arch" ] && target=(-DCMAKE_TOOLCHAIN_FILE="$here/cmake/$toolchain.cmake")
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZNT_FFMPEG_PREFIX="$prefix" "${reference[@]}" "${target[@]}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
