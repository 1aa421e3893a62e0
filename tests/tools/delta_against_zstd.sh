#!/usr/bin/env bash
# corvane-publish delta and delta-check against Debian's stock zstd, both ways: its patches
# decode with `zstd -d --patch-from`, and the patches `zstd --patch-from` makes (default level,
# and -19 --long) pass delta-check. The published name carries the old release's CRC-32 as
# Python's zlib reckons it.
#   delta_against_zstd.sh CORVANE-PUBLISH ZSTD
set -euo pipefail
publish=$1
zstd=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "$*" >&2; exit 1; }

# Two releases of a 2 MiB program: a change near the start, bytes inserted in the middle, a
# tail appended; the matches reach back across most of the old file.
/usr/bin/python3 - <<'PY'
import random
old = random.Random(7).randbytes(2 * 1024 * 1024)
new = bytearray(old)
new[100:140] = b"1.0.2.0 " * 5
new[1000000:1000000] = random.Random(8).randbytes(3000)
new += random.Random(9).randbytes(5000)
open("old.exe", "wb").write(old)
open("corvane.exe", "wb").write(bytes(new))
PY
old_crc=$(/usr/bin/python3 -c 'import zlib; print("%08x" % zlib.crc32(open("old.exe", "rb").read()))')

name=$("$publish" delta old.exe corvane.exe)
[ "$name" = "corvane.exe.$old_crc.zst" ] || fail "delta printed <$name>, want corvane.exe.$old_crc.zst"
[ -f "$name" ] || fail "delta wrote no $name beside the new release"
size=$(stat -c %s "$name")
[ "$size" -lt 20000 ] || fail "patch of $size bytes for a change of a few KB"
"$zstd" -q -d --patch-from=old.exe "$name" -o stock-result.exe || fail "stock zstd does not decode $name"
cmp stock-result.exe corvane.exe || fail "stock zstd decodes $name to something else"

"$publish" delta old.exe corvane.exe -o elsewhere.zst >/dev/null
cmp elsewhere.zst "$name" || fail "-o wrote another patch"

"$zstd" -q --patch-from=old.exe corvane.exe -o stock-default.zst 2>/dev/null
"$zstd" -q -19 --long --patch-from=old.exe corvane.exe -o stock-long.zst 2>/dev/null
for patch in "$name" stock-default.zst stock-long.zst; do
  "$publish" delta-check old.exe "$patch" corvane.exe >/dev/null || fail "delta-check refuses $patch"
done

# A patch checked against the wrong release, or damaged, is refused.
if "$publish" delta-check old.exe "$name" old.exe >/dev/null 2>&1; then fail "delta-check took the wrong release"; fi
cp "$name" damaged.zst
printf '\x55' | dd of=damaged.zst bs=1 seek=$((size / 2)) conv=notrunc status=none
if "$publish" delta-check old.exe damaged.zst corvane.exe >/dev/null 2>&1; then fail "delta-check took a damaged patch"; fi
[ ! -e damaged.zst.result ] || fail "delta-check left its result behind"
echo "corvane-publish delta agrees with $("$zstd" -V | grep -o "v[0-9.]*" | head -n 1); its patch: $size bytes for $(stat -c %s corvane.exe)"
