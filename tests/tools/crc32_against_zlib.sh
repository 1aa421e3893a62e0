#!/usr/bin/env bash
# corvane-publish crc32 against Python's zlib on random files of awkward sizes.
set -euo pipefail
publish=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 0 1 15 16 17 4095 1048577 3000001; do
  head -c "$size" /dev/urandom > "$work/f$size"
  expected=$(/usr/bin/python3 -c 'import sys, zlib; print("%08X" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$work/f$size")
  got=$("$publish" crc32 "$work/f$size")
  want=$(printf '%s  %s\nCORVANE_LIBRARY_CRC32=0x%s' "$expected" "$work/f$size" "$expected")
  if [ "$got" != "$want" ]; then
    echo "size $size: got <$got>, want <$want>" >&2
    exit 1
  fi
done
echo "crc32 agrees with zlib"
