#!/usr/bin/env bash
# scripts/mingw-library-cache.sh with a stand-in library and a stand-in Debian archive: a
# library is built twice and kept on first use, taken from the cache after, built again when
# its cached files do not match their manifest, kept apart per source version, and refused when
# two builds in different folders differ or the source fetched is not the one named.
#   mingw_library_cache_test.sh SCRIPTS-DIR
set -euo pipefail
scripts=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export CORVANE_CACHE_DIR=$tmp/cache

# One use of the cache from a script of its own, as scripts/build-lib*-mingw.sh use it.
# Settings: VERSION (of the .dsc named), FETCHED (the .dsc's text fetched), EMBED_FOLDER (yes:
# the build writes its folder into the library; fail: the build fails).
cat >"$tmp/use-cache.sh" <<'USE'
set -euo pipefail
. "$SCRIPTS/debian-source.sh"
. "$SCRIPTS/mingw-library-cache.sh"
dsc_name=fake_$VERSION.dsc
debian_source_dsc() { echo "$dsc_name 11 SHA256:$(printf 'Source: fake' | sha256sum | cut -d' ' -f1)"; }
build_fake() {
  local work=$1 prefix=$2
  mkdir -p "$work" "$prefix/include" "$prefix/lib"
  printf '%s' "$FETCHED" >"$work/$dsc_name"
  echo 'int fake(void);' >"$prefix/include/fake.h"
  echo "$work" >>"$BUILDS"
  [ "$EMBED_FOLDER" != fail ] || return 1
  printf 'archive %s' "${EMBED_FOLDER:+$work}" >"$prefix/lib/libfake.a"
}
mingw_library fake i686 "$PREFIX" build_fake
USE

failures=0
fail() { echo "FAIL: $case_name: $*" >&2; failures=$((failures + 1)); }
entry_of() { find "$CORVANE_CACHE_DIR" -mindepth 1 -maxdepth 1 -type d -name "fake-$1-*"; }

# name | before the use | source version | fetched .dsc | EMBED_FOLDER | succeeds | builds
cases=(
  "first use builds twice and keeps it|:|1.0-1|Source: fake||yes|2"
  "later use takes the kept copy|:|1.0-1|Source: fake||yes|0"
  "a changed file is built again|echo x >>\"\$(entry_of 1.0-1)/lib/libfake.a\"|1.0-1|Source: fake||yes|2"
  "an added file is built again|touch \"\$(entry_of 1.0-1)/include/extra.h\"|1.0-1|Source: fake||yes|2"
  "a missing file is built again|rm \"\$(entry_of 1.0-1)/include/fake.h\"|1.0-1|Source: fake||yes|2"
  "a lost manifest is built again|rm \"\$(entry_of 1.0-1)/MANIFEST\"|1.0-1|Source: fake||yes|2"
  "another source version is kept apart|:|1.0-2|Source: fake||yes|2"
  "builds that differ by folder are refused|:|1.0-3|Source: fake|yes|no|2"
  "a source other than the one named is refused|:|1.0-4|Source: other||no|2"
  "a failing build is refused|:|1.0-5|Source: fake|fail|no|2"
)
for row in "${cases[@]}"; do
  IFS='|' read -r case_name before version fetched embed succeeds builds <<<"$row"
  eval "$before"
  : >"$tmp/builds"
  prefix=$tmp/tree/libfake
  rm -rf "$prefix"
  status=0
  SCRIPTS=$scripts PREFIX=$prefix BUILDS=$tmp/builds VERSION=$version FETCHED=$fetched EMBED_FOLDER=$embed \
    bash "$tmp/use-cache.sh" >"$tmp/out" 2>&1 || status=$?
  [ "$(wc -l <"$tmp/builds")" = "$builds" ] || fail "$(wc -l <"$tmp/builds") builds, not $builds"
  entry=$(entry_of "$version" || true)
  if [ "$succeeds" = yes ]; then
    [ $status = 0 ] || fail "status $status: $(cat "$tmp/out")"
    [ -n "$entry" ] && [ -s "$entry/MANIFEST" ] || fail "no cache folder with a manifest"
    [ "$(cat "$prefix/include/fake.h" 2>/dev/null)" = 'int fake(void);' ] &&
      [ "$(cat "$prefix/lib/libfake.a" 2>/dev/null)" = 'archive ' ] &&
      [ "$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')" = './include/fake.h ./lib/libfake.a ' ] ||
      fail "the build tree holds other files than the library's: $(cd "$prefix" && find . -type f)"
    # The two builds ran in folders of different names.
    [ "$builds" = 0 ] || [ "$(sort -u "$tmp/builds" | wc -l)" = 2 ] || fail "both builds in one folder"
  else
    [ $status != 0 ] || fail "succeeded"
    [ -z "$entry" ] || fail "kept $entry"
    [ ! -e "$prefix/lib/libfake.a" ] || fail "a library in the build tree"
  fi
  [ -z "$(ls -A "$CORVANE_CACHE_DIR" | grep '^\.build-' || true)" ] || fail "a build folder left in the cache"
done
[ "$(entry_of 1.0-1 | wc -l)" = 1 ] || fail "one source version in several folders"
[ $failures = 0 ] || exit 1
echo "${#cases[@]} cases passed"
