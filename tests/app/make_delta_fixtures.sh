#!/usr/bin/env bash
# Patch fixtures for the delta update rows, made at build time with Debian's zstd itself:
#   make_delta_fixtures.sh ZSTD MINISIGN SIGNATURE-FIXTURE-DIR OUTPUT-DIR
# A new product and library of bytes that do not compress (so that a patch has to draw on its
# reference), signed with the signature fixtures' key; each gets an older release and the patch
# from it that the publisher would put beside it.
set -euo pipefail
zstd=$1
minisign=$2
signed=$3
out=$4
rm -rf "$out.tmp"
mkdir -p "$out.tmp"
cd "$out.tmp"

# An older release: the same file with a stretch of it rewritten and a tail cut off, as a
# rebuild changes a part and moves the rest. Another older release: a different stretch
# rewritten and a block put in front, so that its patch reads other bytes at each place.
python3 - <<'EOF_PY'
import random
rng = random.Random(19)
for name, size in (("corvane.exe", 120000), ("libmySQL.dll", 40000)):
    new = b"MZ" + rng.randbytes(size)
    open(name, "wb").write(new)
    old = bytearray(new[: len(new) - 3000])
    old[1000:1400] = rng.randbytes(400)
    open(f"old-{name}", "wb").write(bytes(old))
    if name == "corvane.exe":
        another = bytearray(new)
        another[60000:61000] = rng.randbytes(1000)
        open("another-old-corvane.exe", "wb").write(rng.randbytes(5000) + bytes(another))
        wrong = bytearray(new)
        wrong[5000] ^= 0x01
        open("wrong-corvane.exe", "wb").write(bytes(wrong))
EOF_PY
for name in corvane.exe libmySQL.dll wrong-corvane.exe; do
  "$minisign" -S -s "$signed/key.key" -m "$name" -x "$name.minisig" >/dev/null
done

patch() {  # reference new patch
  "$zstd" -qq -19 --patch-from="$1" "$2" -o "$3"
}
patch old-corvane.exe corvane.exe corvane.exe.zst
patch old-libmySQL.dll libmySQL.dll libmySQL.dll.zst
patch another-old-corvane.exe corvane.exe another-reference.zst
patch old-corvane.exe wrong-corvane.exe wrong-result.zst

rm -rf "$out"
mv "$out.tmp" "$out"
