#!/usr/bin/env bash
# Test fixtures for the signature checks, made at build time with Debian's minisign itself:
#   make_signature_fixtures.sh MINISIGN OUTPUT-DIR
# Two throw-away key pairs without a password (key.*, other.*), a product and a library, and
# their signatures in the forms the tests need. The keys exist only in the build tree.
set -euo pipefail
minisign=$1
out=$2
rm -rf "$out.tmp"
mkdir -p "$out.tmp"
cd "$out.tmp"

"$minisign" -G -W -p key.pub -s key.key >/dev/null
"$minisign" -G -W -p other.pub -s other.key >/dev/null

# Contents: a few blocks of varied bytes, so that a one-byte change lands inside a block.
python3 -c 'import sys; sys.stdout.buffer.write(b"MZ" + bytes((i * 7 + i // 251) % 256 for i in range(100000)))' >corvane.exe
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 13 + 5) % 256 for i in range(40000)))' >libmySQL.dll

sign() {  # file signature-file key [minisign options...]
  local file=$1 signature=$2 key=$3
  shift 3
  "$minisign" -S -s "$key.key" -m "$file" -x "$signature" "$@" >/dev/null
}
# minisign's own trusted comment: timestamp:<now><TAB>file:<name><TAB>hashed (prehashed "ED").
sign corvane.exe corvane.exe.minisig key
sign libmySQL.dll libmySQL.dll.minisig key
# The legacy form "Ed" (-l) signs the bytes themselves.
sign corvane.exe legacy.minisig key -l
# Trusted comments set by the publisher (-t).
sign corvane.exe t1700000000.minisig key -t "timestamp:1700000000 file:corvane.exe"
sign corvane.exe t1800000000.minisig key -t "timestamp:1800000000 file:corvane.exe"
sign corvane.exe no-file-field.minisig key -t "timestamp:1700000000"
sign corvane.exe two-files.minisig key -t "timestamp:1700000000 file:corvane.exe file:libmySQL.dll"
sign corvane.exe other-key.minisig other
sign libmySQL.dll library-as-product.minisig key -t "timestamp:1700000000 file:corvane.exe"

# Line-end variants of a real signature, each with the verdict of minisign -V itself beside it
# (<name>.verdict: valid or invalid), so that the launcher's reading is checked against the
# tool's own and not against what its authors believe the tool does.
python3 - <<'EOF_PY'
lines = open("corvane.exe.minisig", "rb").read().split(b"\n")[:4]
variants = {
    "crlf": b"".join(line + b"\r\n" for line in lines),
    "cr-run-after-trusted-comment": lines[0] + b"\n" + lines[1] + b"\n" + lines[2] + b"\r\r\r\n" + lines[3] + b"\n",
    "cr-inside-trusted-comment": lines[0] + b"\n" + lines[1] + b"\n" + lines[2] + b"\rfile:libmySQL.dll\n" + lines[3] + b"\n",
    "cr-run-after-global-signature": b"\n".join(lines[:3]) + b"\n" + lines[3] + b"\r\r\n",
    "cr-run-after-signature": lines[0] + b"\n" + lines[1] + b"\r\r\n" + lines[2] + b"\n" + lines[3] + b"\n",
    "cr-only-line-ends": b"".join(line + b"\r" for line in lines),
}
for name, body in variants.items():
    open("line-ends-" + name + ".minisig", "wb").write(body)
EOF_PY
for variant in line-ends-*.minisig; do
  if "$minisign" -V -q -p key.pub -m corvane.exe -x "$variant" >/dev/null 2>&1; then
    echo valid >"${variant%.minisig}.verdict"
  else
    echo invalid >"${variant%.minisig}.verdict"
  fi
done

rm -rf "$out"
mv "$out.tmp" "$out"
