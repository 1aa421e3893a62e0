#!/usr/bin/env bash
# Builds libzstd's decoder (Debian's libzstd source package) as a static library for a
# mingw-w64 target and installs it into a build tree:
#   scripts/build-libzstd-mingw.sh <build-dir> [i686|x86_64]
# Result: <build-dir>/libzstd/{include/zstd.h,include/zstd_errors.h,lib/libzstd.a}. The
# sources are fetched with `apt-get source`; a deb-src entry for the machine's Debian release
# is added when none is configured. Built once a machine and kept, checked, in
# /var/cache/corvane (scripts/mingw-library-cache.sh). Nothing of this lands in the source tree.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(mkdir -p "$1" && cd "$1" && pwd)
arch=${2:-i686}
triple=$arch-w64-mingw32
prefix=$build_dir/libzstd

if [ -f "$prefix/lib/libzstd.a" ] && [ -f "$prefix/include/zstd.h" ]; then
  exit 0
fi

. "$here/debian-source.sh"
. "$here/mingw-library-cache.sh"

# build_libzstd WORK PREFIX
build_libzstd() {
  local work=$1 prefix=$2 src cflags
  src=$(debian_source libzstd "$work")

  # The launcher only applies patches: the decoder alone, without the compressor, the
  # dictionary builder, the deprecated interface or the readers of pre-1.0 formats. No assembly
  # (its Huffman loops are written for ELF targets) and no stack protector: with mingw-w64 that
  # would need libssp's DLL, which Windows does not ship. No build folder in the code, so the
  # same sources give the same bytes wherever they are built.
  cflags="-O2 -fno-stack-protector -ffunction-sections -fdata-sections -ffile-prefix-map=$work/="
  make -C "$src/lib" libzstd.a \
    CC="$(command -v "$triple-gcc-posix" || command -v "$triple-gcc")" AR="$triple-ar" \
    CFLAGS="$cflags" ZSTD_LIB_COMPRESSION=0 ZSTD_LIB_DICTBUILDER=0 ZSTD_LIB_DEPRECATED=0 \
    ZSTD_LEGACY_SUPPORT=0 ZSTD_NO_ASM=1 -j"$(nproc)" >"$work/build.log" 2>&1 ||
    { tail -50 "$work/build.log" >&2; exit 1; }
  if "$triple-nm" "$src/lib/libzstd.a" 2>/dev/null | grep -qE ' T _?ZSTD_compressStream2$'; then
    echo "libzstd.a holds the compressor: the decoder alone was asked for" >&2
    exit 1
  fi
  mkdir -p "$prefix/include" "$prefix/lib"
  cp "$src/lib/zstd.h" "$src/lib/zstd_errors.h" "$prefix/include/"
  cp "$src/lib/libzstd.a" "$prefix/lib/"
}

mingw_library libzstd "$arch" "$prefix" build_libzstd
