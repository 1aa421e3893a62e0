#!/usr/bin/env bash
# Builds the demo product: build.sh OUTPUT.EXE (needs i686-w64-mingw32-gcc and -windres).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
i686-w64-mingw32-windres -c 1252 -O coff -i "$here/product.rc" -o "$work/product.res"
i686-w64-mingw32-gcc -s -Os -mwindows -Wl,--no-insert-timestamp "$here/product.c" "$work/product.res" -o "$out"
