#!/usr/bin/env bash
# corvane-publish release against Debian's stock minisign and zstd: three successive releases
# into one site, then a rollback. Every patch decodes with `zstd -D OLD -d` and passes
# delta-check, every signature verifies with `minisign -V`, each reply reads back with the
# folder as its sixth item, each manifest says what its folder holds (sizes, CRC-32 and SHA-256
# as Python reckons them) and in which order the releases came.
#   release_against_stock_tools.sh CORVANE-PUBLISH ZSTD MINISIGN MAKE_MINIMAL_PE.PY
set -euo pipefail
publish=$1
zstd=$2
minisign=$3
make_pe=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "$*" >&2; exit 1; }

"$minisign" -G -W -p key.pub -s key.key >/dev/null

# A release: a product with its version resource and 256 KiB of program after it, seeded so
# that each release changes a few spots; a library that changes in release 3 only.
make_release() {  # dir version product-seed library-seed
  mkdir -p "$1"
  /usr/bin/python3 "$make_pe" "$1/corvane.exe" --value "FileVersion=$2"
  /usr/bin/python3 - "$1" "$3" "$4" <<'PY'
import random, sys
folder, product_seed, library_seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
body = bytearray(random.Random(1).randbytes(256 * 1024))
for spot in random.Random(product_seed).sample(range(len(body) - 64), 8):
    body[spot:spot + 64] = random.Random(product_seed + spot).randbytes(64)
open(folder + "/corvane.exe", "ab").write(bytes(body))
library = bytearray(random.Random(2).randbytes(128 * 1024))
library[1000:1100] = random.Random(library_seed).randbytes(100)
open(folder + "/libmySQL.dll", "wb").write(bytes(library))
PY
}
make_release new1 1.0.0.0 11 21
make_release new2 "1.1 beta/2" 12 21
make_release new3 1.2.0.0 13 23

# Checks a published folder: its manifest against its files and the site's order, its reply,
# its signatures with stock minisign, its patches with stock zstd and with delta-check.
check_release() {  # folder version sequence patch-count
  local dir=site/releases/$1
  /usr/bin/python3 - "$dir" "$1" "$2" "$3" "$4" <<'PY' || fail "release $1: manifest or reply"
import hashlib, os, sys, zlib
folder_path, folder, version, sequence, patch_count = sys.argv[1:6]
lines = open(os.path.join(folder_path, "manifest"), "rb").read().decode("latin-1").split("\n")
assert lines[-1] == "", "manifest ends without a line end"
fields = [line.split(" ", 1) for line in lines[:-1]]
first = {}
for key, value in fields:
    first.setdefault(key, value)
assert first["format"] == "1" and first["folder"] == folder and first["version"] == version, first
assert first["sequence"] == sequence, (first["sequence"], sequence)
listed = {}
for key, value in fields:
    if key == "file":
        name, size, crc, sha = value.split(" ")
        listed[name] = (int(size), crc, sha)
present = sorted(n for n in os.listdir(folder_path) if n != "manifest")
assert sorted(listed) == present, (sorted(listed), present)
for name, (size, crc, sha) in listed.items():
    data = open(os.path.join(folder_path, name), "rb").read()
    assert size == len(data) and crc == "%08X" % zlib.crc32(data) and sha == hashlib.sha256(data).hexdigest(), name
patches = [value.split(" ") for key, value in fields if key == "patch"]
assert len(patches) == int(patch_count), patches
for name, file, source in patches:
    old = open(os.path.join(folder_path, "..", source, file), "rb").read()
    assert name == "%s.%08x.zst" % (file, zlib.crc32(old)), name
    assert len(open(os.path.join(folder_path, name), "rb").read()) < listed[file][0], name
reply = open(os.path.join(folder_path, "reply"), "rb").read()
assert reply.endswith(b"\r\n"), reply
quoted = '"%s"' % version.replace('"', '""') if " " in version or "," in version or version[0] == '"' else version
product = open(os.path.join(folder_path, "corvane.exe"), "rb").read()
library = open(os.path.join(folder_path, "libmySQL.dll"), "rb").read()
want = "#,%s,$%08X,%s,%s,%s\r\n" % (quoted, zlib.crc32(product), hashlib.sha256(product).hexdigest(),
                                    hashlib.sha256(library).hexdigest(), folder)
assert reply == want.encode("latin-1"), (reply, want)
PY
  for file in corvane.exe libmySQL.dll; do
    "$minisign" -Vq -p key.pub -m "$dir/$file" || fail "minisign -V refuses $dir/$file"
    "$publish" verify "$dir/$file" key.pub >/dev/null || fail "verify refuses $dir/$file"
  done
  while read -r _ name file source; do
    "$zstd" -q -f -D "site/releases/$source/$file" -d "$dir/$name" -o patched ||
      fail "stock zstd does not decode $dir/$name"
    cmp -s patched "$dir/$file" || fail "stock zstd decodes $dir/$name to something else"
    "$publish" delta-check "site/releases/$source/$file" "$dir/$name" "$dir/$file" >/dev/null ||
      fail "delta-check refuses $dir/$name"
  done < <(grep '^patch ' "$dir/manifest")
}

"$publish" release new1 --site site --sign key.key > out1.txt
check_release 1.0.0.0 1.0.0.0 1 0
# The library is the first release's: a patch for the product alone.
"$publish" release new2 --site site --sign key.key --ftp > out2.txt
check_release 1.1-beta-2 "1.1 beta/2" 2 1
# Both changed against both earlier releases; the library's copy is the same in both, so one
# patch for it.
"$publish" release new3 --site site --sign key.key > out3.txt
check_release 1.2.0.0 1.2.0.0 3 3

# What to upload, the reply last; with --ftp below updates/.
uploads=$(sed -n '3,/^then/p' out3.txt | sed '$d' | tr -d ' ')
[ "$(sort <<<"$uploads")" = "$(cd site/releases && ls 1.2.0.0 | grep -vx reply | sed 's|^|1.2.0.0/|' | sort)" ] ||
  fail "the upload list is not the folder: $(cat out3.txt)"
[ "$(head -n 2 <<<"$uploads")" = "$(printf '1.2.0.0/corvane.exe\n1.2.0.0/libmySQL.dll')" ] ||
  fail "the files are not uploaded first: $uploads"
tail -n 1 out3.txt | grep -q ",1.2.0.0$" || fail "the reply is not printed last"
sed -n 3p out2.txt | grep -qx '  updates/1.1-beta-2/corvane.exe' || fail "--ftp lists no FTP tree: $(cat out2.txt)"

# A second run over a published folder is refused and leaves it as it was.
before=$(cd site && find . -type f -exec sha256sum {} + | sort)
set +e
"$publish" release new3 --site site --sign key.key > out.txt 2> err.txt
status=$?
set -e
[ $status = 1 ] || fail "a second run over 1.2.0.0 exits $status"
grep -q "already published" err.txt || fail "the refusal says: $(cat err.txt)"
[ "$(cd site && find . -type f -exec sha256sum {} + | sort)" = "$before" ] || fail "the refused run changed the site"

# A rollback: the first release's files again, signed afresh under a new name. Its signatures
# are no older than those a launcher keeps from any release before, so the launcher takes them.
"$publish" release new1 --site site --sign key.key --name rollback-1 --patches 2 > out4.txt
check_release rollback-1 1.0.0.0 4 3
for kept in 1.0.0.0 1.1-beta-2 1.2.0.0; do
  "$publish" verify site/releases/rollback-1/corvane.exe key.pub "site/releases/$kept/corvane.exe.minisig" >/dev/null ||
    fail "a launcher that installed $kept refuses the rollback's signature"
done

# A release signed ahead of this machine's clock: the next one is signed no older.
mkdir site/releases/ahead
cp new3/corvane.exe new3/libmySQL.dll site/releases/ahead/
for file in corvane.exe libmySQL.dll; do
  "$minisign" -S -s key.key -m "site/releases/ahead/$file" -t "timestamp:4000000000 file:$file" >/dev/null
done
printf 'format 1\nfolder ahead\nsequence 5\n' > site/releases/ahead/manifest
"$publish" release new2 --site site --sign key.key --name after-ahead --patches 0 > out5.txt 2> err5.txt
grep -q "ahead of this machine's clock" err5.txt || fail "no note of the clock: $(cat err5.txt)"
grep -q "timestamp:4000000000	file:corvane.exe" site/releases/after-ahead/corvane.exe.minisig ||
  fail "signed older than the release before"
check_release after-ahead "1.1 beta/2" 6 0

# A key sealed by a password is refused, without a prompt.
printf 'secret\nsecret\n' | "$minisign" -G -p sealed.pub -s sealed.key >/dev/null 2>&1
set +e
"$publish" release new2 --site site --sign sealed.key --name sealed < /dev/null > out.txt 2> err.txt
status=$?
set -e
[ $status = 1 ] || fail "a sealed key exits $status"
grep -q "protected by a password" err.txt || fail "the sealed key's refusal says: $(cat err.txt)"
[ ! -e site/releases/sealed ] || fail "a release with a sealed key was published"
[ -z "$(ls -A site/releases | grep '^\.')" ] || fail "a work folder was left: $(ls -A site/releases)"
# A run killed while it writes its work folder leaves no release, and the next run for that
# name publishes it whole, the killed run's work folder passed over.
mkdir big
cp new3/corvane.exe big/corvane.exe
head -c $((48 * 1024 * 1024)) /dev/zero >> big/corvane.exe
cp new3/libmySQL.dll big/
"$publish" release big --site site --sign key.key --name killed --patches 3 > /dev/null 2>&1 &
run=$!
for _ in $(seq 2000); do
  ls -A site/releases | grep -q '^\.publishing~killed~' && break
  kill -0 $run 2>/dev/null || break
  sleep 0.005
done
ls -A site/releases | grep -q '^\.publishing~killed~' || fail "the run's work folder never showed"
kill -9 $run
wait $run 2>/dev/null || true
[ ! -e site/releases/killed ] || fail "a killed run left a visible release"
"$publish" release big --site site --sign key.key --name killed --patches 0 > /dev/null
cmp -s big/corvane.exe site/releases/killed/corvane.exe || fail "the release after the killed run is not whole"
"$minisign" -Vq -p key.pub -m site/releases/killed/corvane.exe || fail "its signature does not verify"

echo "corvane-publish release agrees with $("$minisign" -v) and $("$zstd" -V | grep -o "v[0-9.]*" | head -n 1)"
