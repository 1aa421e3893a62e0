#!/usr/bin/env bash
# Which Wine loader runs Windows programs on this machine, and the mingw-w64 target whose
# images it runs: "i686 /usr/lib/wine/wine" where the kernel runs 32-bit code (wine32
# starts), else "x86_64 /usr/lib/wine/wine64". Exits 1 when neither loader runs.
#   scripts/wine-loader.sh             prints "<target> <loader>"
#   scripts/wine-loader.sh --bin DIR   also writes DIR/wine, which runs that loader
#
# Debian's /usr/bin/wine prefers the 32-bit loader whenever wine32 is installed, also on a
# kernel that cannot run it; whoever starts a program through "wine" from PATH (the launcher
# on Linux does) gets this machine's loader by putting DIR first on PATH. DIR/wine runs the
# loader by its own path: a link named "wine" to the 64-bit loader does not start.
#
# CORVANE_WINE_TARGET=x86_64 takes the 64-bit loader even where the 32-bit one runs, so that a
# machine whose kernel runs both can check what a machine without 32-bit support runs.
set -euo pipefail
if [ "${CORVANE_WINE_TARGET:-}" != x86_64 ] &&
   [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
  target=i686 loader=/usr/lib/wine/wine
elif [ -x /usr/lib/wine/wine64 ] && /usr/lib/wine/wine64 --version >/dev/null 2>&1; then
  target=x86_64 loader=/usr/lib/wine/wine64
else
  echo "no Wine loader runs here (install wine, wine64 and wine32:i386)" >&2
  exit 1
fi
if [ "${1:-}" = --bin ]; then
  mkdir -p "$2"
  rm -f "$2/wine"  # never write through a link left there
  printf '#!/bin/sh\nexec %s "$@"\n' "$loader" > "$2/wine"
  chmod 755 "$2/wine"
fi
echo "$target $loader"
