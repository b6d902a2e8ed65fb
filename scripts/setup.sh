#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian 12 machine (run as
# root), builds FFmpeg 9.0 into its cache when missing, and configures and
# builds the project into build/. Safe to run again: installed packages and a
# finished FFmpeg build are reused.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZNT_BUILD_DIR:-$here/build}

packages=(
  build-essential cmake pkg-config nasm xz-utils
  libass-dev libdav1d-dev zlib1g-dev
  openjdk-17-jdk-headless googletest libgtest-dev libbenchmark-dev junit5
  fonts-noto-core ffmpeg mkvtoolnix python3
)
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

prefix=$("$here/scripts/build-ffmpeg.sh")
export JAVA_HOME=${JAVA_HOME:-/usr/lib/jvm/java-17-openjdk-amd64}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZNT_FFMPEG_PREFIX="$prefix" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
