#!/usr/bin/env bash
# Prints which Wine loader runs Windows programs on this machine, and the mingw-w64 target
# whose images it runs: "i686 /usr/lib/wine/wine" where the kernel runs 32-bit code (wine32
# starts), else "x86_64 /usr/lib/wine/wine64". Exits 1 when neither loader is installed.
#
# Debian's /usr/bin/wine prefers the 32-bit loader whenever wine32 is installed, also on a
# kernel that cannot run it; callers that start a program through "wine" from PATH therefore
# put a folder first on PATH whose "wine" is the loader named here.
set -euo pipefail
if [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo "i686 /usr/lib/wine/wine"
elif [ -x /usr/lib/wine/wine64 ] && /usr/lib/wine/wine64 --version >/dev/null 2>&1; then
  echo "x86_64 /usr/lib/wine/wine64"
else
  echo "no Wine loader runs here (install wine, wine64 and wine32:i386)" >&2
  exit 1
fi
