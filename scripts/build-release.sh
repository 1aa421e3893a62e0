#!/usr/bin/env bash
# The Windows release build: what a deployment ships.
#   scripts/build-release.sh BUILD-DIR -DCORVANE_SERVICE_HOST=... -DCORVANE_FTP_HOST=... \
#                            -DCORVANE_LIBRARY_CRC32=0x... [further -D settings]
# Gives BUILD-DIR/app/<launcher name>.exe, the 32-bit launcher, and
# BUILD-DIR/tools/corvane-publish.exe: linked statically, stripped, and the same bytes from the
# same sources and settings in any folder. Built with mingw-w64's win32 flavour, whose runtime
# needs nothing newer than Windows XP. Prints the launcher's path last.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 BUILD-DIR [-DNAME=VALUE ...]" >&2; exit 2; }
build=$1
shift
# Every source compiled here, never taken from a compiler cache: the tests compare two builds
# of this script as two independent compilations.
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
export CCACHE_DISABLE=1
cmake -S "$here" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw32.cmake" -DCORVANE_MINGW_ARCH=i686 \
  -DCORVANE_MINGW_THREADS=win32 \
  -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCHMARKS=OFF "$@" >&2
cmake --build "$build" --target corvane_launcher corvane-publish >&2
name=$(sed -n 's/^CORVANE_LAUNCHER_NAME:STRING=//p' "$build/CMakeCache.txt")
echo "$(cd "$build" && pwd)/app/$name.exe"
