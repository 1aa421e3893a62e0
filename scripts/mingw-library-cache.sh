# Sourced by scripts/build-lib*-mingw.sh (after debian-source.sh): the static libraries built
# from Debian source packages for mingw-w64 are built once for a machine and kept, checked, in
# a cache that every build tree shares.
#
# mingw_library PACKAGE ARCH PREFIX BUILD-FUNCTION
#   Puts PACKAGE's library for ARCH into PREFIX (include/, lib/). BUILD-FUNCTION WORK PREFIX
#   builds it from the Debian source package, unpacked into the folder WORK, into PREFIX.
#
# The cache ($CORVANE_CACHE_DIR, default /var/cache/corvane) holds a folder for each
# PACKAGE-VERSION-HASH: VERSION is the Debian source version that `apt-get source` fetches now,
# HASH the sha256 of everything else that decides the library's bytes (the .dsc's checksum, the
# target, the build scripts with their flags, the compiler's version and the versions of the
# installed mingw-w64 and build tool packages; its text is kept beside, in KEY). A folder holds
# include/, lib/ and MANIFEST, the sha256 of each of those files. On each use its files are
# checked against MANIFEST (no file missing, added or changed), copied into PREFIX and checked
# there again; a folder that fails is built afresh. A library not in the cache is built twice,
# in two folders of different names, and kept only when both give the same bytes: the release
# check, which compares two builds of the launcher in different folders, then still covers the
# libraries' part. Where no cache folder can be written the library is built in PREFIX's folder,
# once, as without the cache.

mingw_library_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# mingw_library_key PACKAGE ARCH DSC: the text whose sha256 names PACKAGE's cache folder.
mingw_library_key() {
  local package=$1 arch=$2 dsc=$3 cc script
  cc=$(command -v "$arch-w64-mingw32-gcc-posix" || command -v "$arch-w64-mingw32-gcc") ||
    { echo "no $arch-w64-mingw32-gcc" >&2; return 1; }
  echo "source $dsc"
  echo "target $arch-w64-mingw32"
  for script in "$0" "$mingw_library_scripts/debian-source.sh" "$mingw_library_scripts/mingw-library-cache.sh"; do
    echo "script $(basename "$script") $(sha256sum <"$script" | cut -d' ' -f1)"
  done
  echo "compiler $("$cc" --version | head -n 1) $("$cc" -dumpfullversion -dumpmachine | tr '\n' ' ')"
  dpkg-query -W -f='package ${Package} ${Version} ${Architecture}\n' |
    grep -E '^package ([^ ]*mingw-w64[^ ]*|cmake|ninja-build|make|autoconf|automake|libtool|dpkg-dev) ' | sort
}

# mingw_library_check MANIFEST DIR: DIR's include/ and lib/ hold exactly MANIFEST's files, each
# with its recorded sha256.
mingw_library_check() {
  local manifest=$1 dir=$2
  [ -s "$manifest" ] || return 1
  [ "$(cut -c67- "$manifest")" = "$(cd "$dir" && find include lib -type f 2>/dev/null | LC_ALL=C sort)" ] ||
    return 1
  (cd "$dir" && sha256sum --quiet --strict -c "$manifest") >/dev/null 2>&1
}

mingw_library() {
  local package=$1 arch=$2 prefix=$3 build=$4
  local root=${CORVANE_CACHE_DIR:-/var/cache/corvane}
  local dsc key name version entry scratch lock copy first second built
  if ! mkdir -p "$root" 2>/dev/null || [ ! -w "$root" ]; then
    echo "no cache folder $root can be written: $package is built in $(dirname "$prefix")" >&2
    rm -rf "$prefix"
    ("$build" "$(dirname "$prefix")/$package-build" "$prefix")
    return
  fi
  dsc=$(debian_source_dsc "$package")
  name=${dsc%% *}
  version=${name#"${package}"_}
  version=${version%.dsc}
  key=$(mingw_library_key "$package" "$arch" "$dsc")
  entry=$root/$package-$version-$(sha256sum <<<"$key" | cut -c1-16)

  exec {lock}>"$entry.lock"
  flock "$lock"
  if [ -d "$entry" ] && ! mingw_library_check "$entry/MANIFEST" "$entry"; then
    echo "cache: $entry does not match its MANIFEST; building it again" >&2
    rm -rf "$entry"
  fi
  if [ ! -d "$entry" ]; then
    echo "cache: building $package $version for $arch-w64-mingw32 twice into $entry" >&2
    scratch=$(mktemp -d "$root/.build-$package.XXXXXX")
    # shellcheck disable=SC2064 # the folder's name now: the variable is gone when the trap runs
    trap "rm -rf '$scratch'" EXIT
    # The two builds at once: neither keeps both processors busy all along.
    ("$build" "$scratch/a/work" "$scratch/a/prefix") &
    first=$!
    ("$build" "$scratch/second-build/work" "$scratch/second-build/prefix") &
    second=$!
    built=0
    wait "$first" || built=1
    wait "$second" || built=1
    [ $built = 0 ] || { echo "cache: building $package failed" >&2; return 1; }
    for copy in a second-build; do
      # What was built is the source the key names.
      [ "$(sha256sum <"$scratch/$copy/work/$name" | cut -d' ' -f1)" = "${dsc##*SHA256:}" ] ||
        { echo "cache: apt-get source fetched another $name than the one $entry is named for" >&2; return 1; }
    done
    if ! diff -r -q "$scratch/a/prefix" "$scratch/second-build/prefix" >&2; then
      echo "cache: two builds of $package in different folders differ: the build is not reproducible" >&2
      return 1
    fi
    (cd "$scratch/a/prefix" && find include lib -type f | LC_ALL=C sort | xargs -d '\n' sha256sum) \
      >"$scratch/a/prefix/MANIFEST"
    printf '%s\n' "$key" >"$scratch/a/prefix/KEY"
    mv "$scratch/a/prefix" "$entry"
    rm -rf "$scratch"
    trap - EXIT
  fi
  rm -rf "$prefix"
  mkdir -p "$prefix"
  cp -R "$entry/include" "$entry/lib" "$prefix/"
  if ! mingw_library_check "$entry/MANIFEST" "$prefix"; then
    echo "cache: the copy of $entry in $prefix does not match its MANIFEST" >&2
    return 1
  fi
  exec {lock}>&-
  echo "$package $version for $arch-w64-mingw32 from the cache $entry, checked, in $prefix"
}
