#!/usr/bin/env bash
# Builds libjpeg (Debian's libjpeg-turbo source package) as a static library for a mingw-w64
# target and installs it into a build tree:
#   scripts/build-libjpeg-mingw.sh <build-dir> [i686|x86_64]
# Result: <build-dir>/libjpeg-turbo/{include,lib/libjpeg.a}. The sources are fetched with
# `apt-get source`; a deb-src entry for the machine's Debian release is added when none is
# configured. Built once a machine and kept, checked, in /var/cache/corvane
# (scripts/mingw-library-cache.sh). Nothing of this lands in the source tree.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(mkdir -p "$1" && cd "$1" && pwd)
arch=${2:-i686}
triple=$arch-w64-mingw32
prefix=$build_dir/libjpeg-turbo

if [ -f "$prefix/lib/libjpeg.a" ] && [ -f "$prefix/include/jpeglib.h" ]; then
  exit 0
fi

. "$here/debian-source.sh"
. "$here/mingw-library-cache.sh"

# build_libjpeg WORK PREFIX
build_libjpeg() {
  local work=$1 prefix=$2 src cflags
  src=$(debian_source libjpeg-turbo "$work")
  cd "$work"

  # Double arithmetic as the launcher's own (SSE2 on i686), and no build folder in the code.
  cflags="-ffile-prefix-map=$work/="
  [ "$arch" = i686 ] && cflags="$cflags -msse2 -mfpmath=sse"

  # The decoder's speed does not matter for one splash picture: no SIMD, so no nasm needed.
  cmake -S "$src" -B build -G Ninja \
    -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_SYSTEM_PROCESSOR="$([ "$arch" = x86_64 ] && echo AMD64 || echo x86)" \
    -DCMAKE_C_COMPILER="$(command -v "$triple-gcc-posix" || command -v "$triple-gcc")" \
    -DCMAKE_RC_COMPILER="$(command -v "$triple-windres")" \
    -DCMAKE_FIND_ROOT_PATH="/usr/$triple" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="$cflags" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF >configure.log 2>&1 || { cat configure.log >&2; exit 1; }
  cmake --build build --target jpeg-static >build.log 2>&1 || { tail -50 build.log >&2; exit 1; }

  mkdir -p "$prefix/lib" "$prefix/include"
  cp build/libjpeg.a "$prefix/lib/libjpeg.a"
  cp "$src/jpeglib.h" "$src/jmorecfg.h" "$src/jerror.h" build/jconfig.h "$prefix/include/"
}

mingw_library libjpeg-turbo "$arch" "$prefix" build_libjpeg
