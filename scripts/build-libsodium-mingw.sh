#!/usr/bin/env bash
# Builds libsodium (Debian's libsodium source package) as a static library for a mingw-w64
# target and installs it into a build tree:
#   scripts/build-libsodium-mingw.sh <build-dir> [i686|x86_64]
# Result: <build-dir>/libsodium/{include,lib/libsodium.a}. The sources are fetched with
# `apt-get source`; a deb-src entry for the machine's Debian release is added when none is
# configured. Built once a machine and kept, checked, in /var/cache/corvane
# (scripts/mingw-library-cache.sh). Nothing of this lands in the source tree.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(mkdir -p "$1" && cd "$1" && pwd)
arch=${2:-i686}
triple=$arch-w64-mingw32
prefix=$build_dir/libsodium

if [ -f "$prefix/lib/libsodium.a" ] && [ -f "$prefix/include/sodium.h" ]; then
  exit 0
fi

. "$here/debian-source.sh"
. "$here/mingw-library-cache.sh"

# build_libsodium WORK PREFIX
build_libsodium() {
  local work=$1 prefix=$2 src tool cflags
  src=$(debian_source libsodium "$work")
  cd "$work"

  # Debian's source is the upstream tree without a generated configure script; the package's
  # own build runs autoreconf too.
  for tool in autoreconf automake libtoolize; do
    command -v $tool >/dev/null || { echo "$tool is missing (Debian packages autoconf automake libtool)" >&2; exit 1; }
  done
  (cd "$src" && autoreconf -fi) >autoreconf.log 2>&1 || { tail -50 autoreconf.log >&2; exit 1; }

  # The launcher needs only Ed25519 and BLAKE2b, both in the minimal build. No stack protector:
  # with mingw-w64 it would need libssp's DLL, which Windows does not ship.
  # Double arithmetic as the launcher's own (SSE2 on i686), and no build folder in the code: its
  # checks name their source files, which would otherwise carry this folder into the launcher.
  cflags="-O2 -ffile-prefix-map=$work/="
  [ "$arch" = i686 ] && cflags="$cflags -msse2 -mfpmath=sse"
  mkdir -p build
  cd build
  CC="$(command -v "$triple-gcc-posix" || command -v "$triple-gcc")" CFLAGS="$cflags" \
    "$src/configure" --host="$triple" --prefix="$prefix" \
    --disable-shared --enable-static --enable-minimal --disable-pie --disable-ssp \
    --with-pic=no >configure.log 2>&1 || { tail -50 configure.log >&2; exit 1; }
  make -j"$(nproc)" >build.log 2>&1 || { tail -50 build.log >&2; exit 1; }
  make install >install.log 2>&1 || { tail -50 install.log >&2; exit 1; }
  [ -f "$prefix/lib/libsodium.a" ] || { echo "libsodium.a was not installed into $prefix" >&2; exit 1; }
  # libtool's archive and pkg-config's file name the folder it was installed into; nothing here
  # reads them.
  rm -rf "$prefix/lib/libsodium.la" "$prefix/lib/pkgconfig"
}

mingw_library libsodium "$arch" "$prefix" build_libsodium
