#!/usr/bin/env bash
# Builds the demo product: build.sh OUTPUT.EXE [i686|x86_64] (needs the target's mingw-w64 gcc
# and windres). Without a target, the one whose images this machine's Wine runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
arch=${2:-$(bash "$here/../../scripts/wine-loader.sh" | cut -d' ' -f1)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$arch-w64-mingw32-windres" -c 1252 -O coff -i "$here/product.rc" -o "$work/product.res"
"$arch-w64-mingw32-gcc" -s -Os -mwindows -Wl,--no-insert-timestamp "$here/product.c" "$work/product.res" -o "$out"
