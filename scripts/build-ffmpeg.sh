#!/usr/bin/env bash
# Builds FFmpeg 9.0.x as shared libraries into a cache outside the checkout and
# prints the install prefix on stdout. Debian 12 does not package this
# generation, so the upstream release tarball is taken from the source packages
# of Debian's unstable suite through a private apt configuration that reuses
# the mirror already configured on this machine; apt checks the tarball against
# the signed index.
#
# ZNT_ARCH=i386 builds the 32-bit x86 libraries (Debian's i686 cross compiler
# and its i386 multiarch packages for dav1d and zlib) into a cache folder of
# their own;
# ZNT_ARCH=armhf and arm64 cross-build for 32-bit and 64-bit ARM (Debian's
# cross compilers and that architecture's multiarch packages) with FFmpeg's
# NEON code on, each into its own cache folder too.
#
# ZNT_FFMPEG_FLAVOR=reference builds, for the machine's own architecture only,
# a second prefix whose `ffmpeg` program (bin/ffmpeg) the tests use as an
# independent reference: the same decoders and demuxers as the engine's build,
# plus the few filters, encoders and muxers the reference command lines name
# (bwdif, scale with its colour management, the movie source for captions
# through the lavfi input device,
# framemd5, raw PCM, spdif, subtitle files). The engine never links it.
#
# The cache folder is keyed by version and configure flags. A finished build
# carries a stamp file; anything without it is a half-built leftover and is
# thrown away and rebuilt.
set -euo pipefail

cache_root=${ZNT_CACHE:-/var/cache/zntplay}
series=9.0

die() {
  echo "build-ffmpeg: $*" >&2
  exit 1
}

flags=(
  --enable-shared --disable-static --disable-programs --enable-ffprobe
  --disable-doc --disable-encoders --disable-muxers --enable-muxer=spdif --disable-devices
  --disable-avdevice --disable-filters --enable-filter=buffer,buffersink,bwdif
  --enable-filter=abuffer,abuffersink,acompressor,aformat,aresample --disable-network
  --disable-protocols --enable-protocol=file --disable-hwaccels
  --enable-libdav1d --enable-libzvbi --enable-zlib --disable-debug
)
flavor=ffmpeg
if [ "${ZNT_FFMPEG_FLAVOR:-}" = reference ]; then
  [ -z "${ZNT_ARCH:-}" ] || die "the reference build is for the machine's own architecture only"
  flavor=ffmpeg-reference
  flags=(
    --enable-shared --disable-static --disable-programs --enable-ffmpeg --enable-ffprobe
    --disable-doc --disable-encoders
    --enable-encoder=rawvideo,wrapped_avframe,pcm_s16le,pcm_f32le,pcm_s32le,ass,ssa,subrip,srt,webvtt,text
    --disable-muxers
    --enable-muxer=framemd5,framecrc,md5,null,rawvideo,s16le,f32le,s32le,wav,spdif,ass,srt,webvtt,nut
    --disable-filters
    --enable-filter=buffer,buffersink,abuffer,abuffersink,bwdif,yadif,scale,format,aformat,null,anull,copy
    --enable-filter=setpts,asetpts,settb,asettb,trim,atrim,fps,split,asplit,showinfo,ashowinfo,movie,amovie
    --enable-filter=aresample,idet,setfield,setparams,colorspace,acompressor,ebur128,astats,volumedetect
    --disable-devices --enable-indev=lavfi --disable-network
    --disable-protocols --enable-protocol=file,pipe --disable-hwaccels
    --enable-libdav1d --enable-libzvbi --enable-zlib --disable-debug
  )
fi
case "${ZNT_ARCH:-}" in
  "" | amd64 | x86_64) ;;
  i386)
    # Built as a cross build: configure must not run what it compiles, since
    # the machine's kernel may not execute 32-bit programs itself.
    flags+=(--enable-cross-compile --arch=x86_32 --target-os=linux --cross-prefix=i686-linux-gnu-
            --pkg-config=pkg-config)
    # Only the i386 multiarch .pc files: never the build machine's own.
    export PKG_CONFIG_LIBDIR=/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig
    ;;
  armhf)
    # 32-bit ARM as the armeabi-v7a ABI has it (ARMv7-A with NEON, which
    # Android requires there), in Debian's hard-float calling convention.
    flags+=(--enable-cross-compile --arch=arm --cpu=armv7-a --target-os=linux
            --cross-prefix=arm-linux-gnueabihf- --pkg-config=pkg-config --enable-neon
            "--extra-cflags=-march=armv7-a -mfpu=neon -mfloat-abi=hard")
    export PKG_CONFIG_LIBDIR=/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig
    ;;
  arm64)
    flags+=(--enable-cross-compile --arch=aarch64 --target-os=linux
            --cross-prefix=aarch64-linux-gnu- --pkg-config=pkg-config --enable-neon)
    export PKG_CONFIG_LIBDIR=/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig
    ;;
  *) die "ZNT_ARCH=$ZNT_ARCH: only i386, armhf, arm64 (or nothing, for the machine's own) are known" ;;
esac

work=$(mktemp -d)
chmod 755 "$work" # apt's download user writes here
trap 'rm -rf "$work"' EXIT

# Private apt state: one deb-src entry for unstable on the machine's own mirror.
mirror=""
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  mirror=$(awk '/^URIs:/ && $2 ~ /\/debian\/?$/ {print $2; exit}' "$f")
  [ -n "$mirror" ] && break
done
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror=$(awk '$1 == "deb" && $0 !~ /security/ {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list)
fi
[ -n "$mirror" ] || die "no Debian mirror found in the machine's apt sources; add one to /etc/apt/sources.list.d and run again"

mkdir -p "$work/apt/parts" "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
cat >"$work/apt/parts/unstable-src.sources" <<EOF
Types: deb-src
URIs: $mirror
Suites: unstable
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
: >"$work/apt/empty.list"
apt_opts=(
  -o "Dir::Etc::SourceList=$work/apt/empty.list"
  -o "Dir::Etc::SourceParts=$work/apt/parts"
  -o "Dir::State::Lists=$work/apt/lists"
  -o "Dir::Cache=$work/apt/cache"
)

# The version is only known after reading the index, but a cache hit must not
# need the network: look for any finished build of the series first.
flag_key=$(printf '%s\n' "${flags[@]}" | sha256sum | cut -c1-12)
# Several checkouts may set up at once: one builds a given flavour and flag set
# while the others wait, then find its stamp.
mkdir -p "$cache_root"
exec 9>"$cache_root/.lock-$flavor-${ZNT_ARCH:-host}-$flag_key"
flock 9
for done_stamp in "$cache_root"/"$flavor"-"$series".*-"$flag_key"/.complete; do
  if [ -f "$done_stamp" ]; then
    dirname "$done_stamp"
    exit 0
  fi
done

echo "build-ffmpeg: reading the unstable source index" >&2
apt-get "${apt_opts[@]}" update >"$work/update.log" 2>&1 ||
  { cat "$work/update.log" >&2; die "apt-get update of the unstable source index failed; check the network and the mirror"; }
version=$(apt-cache "${apt_opts[@]}" showsrc ffmpeg 2>/dev/null |
  awk '/^Version:/ {print $2}' | grep -E "^([0-9]+:)?${series//./\\.}\.[0-9]+-" | sort -V | tail -n 1)
[ -n "$version" ] || die "no ffmpeg $series.x source package in Debian unstable"
upstream=${version#*:}
upstream=${upstream%-*}
prefix="$cache_root/$flavor-$upstream-$flag_key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

echo "build-ffmpeg: fetching ffmpeg $version source" >&2
# Only the upstream tarball is needed. The mirror may no longer hold the
# Debian packaging files of the newest revision, so apt's exit code is not
# the verdict: the tarball's SHA-256 from the signed index is.
tarname="ffmpeg_$upstream.orig.tar.xz"
want=$(apt-cache "${apt_opts[@]}" showsrc ffmpeg 2>/dev/null |
  awk -v v="$version" -v f="$tarname" '/^Version:/ {cur = $2} /^Checksums-Sha256:/ {on = 1; next}
    /^[^ ]/ {on = 0} on && cur == v && $3 == f {print $1; exit}')
[ -n "$want" ] || die "the index lists no SHA-256 for $tarname"
(cd "$work" && apt-get "${apt_opts[@]}" source --download-only "ffmpeg=$version" >"$work/source.log" 2>&1) || true
tarball="$work/$tarname"
if [ ! -f "$tarball" ] || [ "$(sha256sum "$tarball" | cut -d' ' -f1)" != "$want" ]; then
  cat "$work/source.log" >&2
  die "download of $tarname failed or does not match the signed index; check the network and run again"
fi

mkdir -p "$work/src"
tar -xJf "$tarball" -C "$work/src" --strip-components=1 || die "could not unpack $tarball"

echo "build-ffmpeg: building ffmpeg $upstream into $prefix (about 7 minutes on 2 cores)" >&2
rm -rf "$prefix" "$prefix.tmp"
mkdir -p "$cache_root"
(
  cd "$work/src"
  ./configure --prefix="$prefix" "${flags[@]}" >"$work/configure.log" 2>&1 ||
    { tail -n 30 ffbuild/config.log >&2; exit 1; }
  make -j"$(nproc)" >"$work/make.log" 2>&1 || { tail -n 40 "$work/make.log" >&2; exit 1; }
  make install >"$work/install.log" 2>&1 || { tail -n 20 "$work/install.log" >&2; exit 1; }
) || { rm -rf "$prefix"; die "building ffmpeg $upstream failed (log above); fix the cause and run again"; }
printf '%s\n' "$version" "${flags[@]}" >"$prefix/.complete"
echo "$prefix"
