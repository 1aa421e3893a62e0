#!/usr/bin/env bash
# The built executable, as a publisher runs it: output streams and exit codes.
set -euo pipefail
publish=$1
fixtures=$2
fail() { echo "$*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

[ "$("$publish" version "$fixtures/pt_br.exe")" = "1.0.1.0" ] || fail "version of pt_br"
crc=$(/usr/bin/python3 -c 'import sys, zlib; print("%08X" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$fixtures/pt_br.exe")
[ "$("$publish" reply "$fixtures/pt_br.exe")" = "$(printf '#,1.0.1.0,$%s\r' "$crc")" ] || fail "reply of pt_br"
sha256() { /usr/bin/python3 -c 'import sys, hashlib; print(hashlib.sha256(open(sys.argv[1], "rb").read()).hexdigest())' "$1"; }
[ "$("$publish" reply "$fixtures/pt_br.exe" --sha256 "$fixtures/en_us.exe")" = \
  "$(printf '#,1.0.1.0,$%s,%s,%s\r' "$crc" "$(sha256 "$fixtures/pt_br.exe")" "$(sha256 "$fixtures/en_us.exe")")" ] ||
  fail "reply of pt_br with the SHA-256 items"

set +e
"$publish" version "$fixtures/en_us.exe" > "$work/out.txt" 2> "$work/err.txt"
status=$?
set -e
[ $status = 1 ] || fail "version without the table exits $status"
[ ! -s "$work/out.txt" ] || fail "version without the table printed to stdout"
grep -q "en_us.exe" "$work/err.txt" || fail "the message does not name the file"

set +e
"$publish" frobnicate 2> "$work/err.txt"
status=$?
set -e
[ $status = 2 ] || fail "unknown command exits $status"
grep -q usage "$work/err.txt" || fail "unknown command prints no usage"
echo "publish tool behaves"
