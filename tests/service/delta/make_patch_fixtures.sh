#!/usr/bin/env bash
# Test fixtures for the delta patches, made at build time with Debian's stock zstd itself:
#   make_patch_fixtures.sh ZSTD OUTPUT-DIR
# An installed copy (old.bin), the release after it (new.bin: a few regions changed, some bytes
# inserted and some appended), a copy of something else (other.bin), and patches made from
# them the ways a publisher would.
set -euo pipefail
zstd=$1
out=$2
rm -rf "$out.tmp"
mkdir -p "$out.tmp"
cd "$out.tmp"

python3 - <<'PY'
import random
old = random.Random(19).randbytes(96 * 1024)
new = bytearray(old)
new[1000:1040] = b"x" * 40
new[50000:50000] = random.Random(20).randbytes(700)
new[80000:80016] = bytes(16)
new += b"release notes\n" * 40
open("old.bin", "wb").write(old)
open("new.bin", "wb").write(bytes(new))
open("other.bin", "wb").write(random.Random(21).randbytes(96 * 1024))
PY

# The default level, and what a publisher of large files runs: high level and long mode.
"$zstd" -q --patch-from=old.bin new.bin -o plain.zst
"$zstd" -q -19 --long --patch-from=old.bin new.bin -o long.zst
# A frame that does not declare the size of its content.
"$zstd" -q --no-content-size --patch-from=old.bin new.bin -o no-size.zst
# No reference at all: an ordinary compressed file.
"$zstd" -q new.bin -o no-reference.zst

rm -rf "$out"
mv "$out.tmp" "$out"
