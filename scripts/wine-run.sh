#!/usr/bin/env bash
# Runs a Windows program under Wine without prompts or debug noise, with the loader that
# fits the image: a 64-bit image through wine64, a 32-bit one through wine (which needs
# wine32 and a kernel that runs 32-bit code).
set -euo pipefail
image=$1
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

# PE32+ images have the optional-header magic 0x20b.
pe_magic() {
  local offset
  offset=$(od -An -t u4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ')
  [ -n "$offset" ] || return 1
  od -An -t x2 -j $((offset + 24)) -N 2 "$1" | tr -d ' '
}

# Without a prefix of the caller's, the build tree that holds the image gets one of its own.
if [ -z "${WINEPREFIX:-}" ]; then
  dir=$(cd "$(dirname "$image")" 2>/dev/null && pwd || pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ -f "$dir/CMakeCache.txt" ] && export WINEPREFIX="$dir/wine-prefix"
fi

loader=wine
if [ -f "$image" ] && [ "$(pe_magic "$image" || true)" = 020b ] && [ -x /usr/lib/wine/wine64 ]; then
  loader=/usr/lib/wine/wine64
  # Programs it starts (WinExec, CreateProcess) come up through the same loader.
  export WINELOADER=${WINELOADER:-$loader}
fi
# A server that outlives each program by a while: programs run one after another then never
# meet one that is just shutting down, and start faster. One already up makes this fail.
wineserver -p 30 >/dev/null 2>&1 || true

# Wine's own helper processes (services, the desktop window) outlive the program and inherit
# its output descriptors; a caller that reads the program's output through a pipe would wait
# for them. The output goes through files instead and is passed on once the program has ended.
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
# A program that fails without a word was, as seen on a loaded machine, not started by Wine
# at all (every test program writes something): such a run is tried once more.
for try in 1 2; do
  set +e
  "$loader" "$@" >"$out" 2>"$err"
  status=$?
  set -e
  if [ $status -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
    echo "wine-run: $loader $image ended with status $status and no output (try $try)" >&2
    continue
  fi
  break
done
cat "$out"
cat "$err" >&2
exit $status
