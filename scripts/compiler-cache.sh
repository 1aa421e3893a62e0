# Sourced by the scripts that build for the tests: a compiler cache, ccache, when it is
# installed (Debian package ccache), kept under /var/cache/corvane/ccache
# ($CORVANE_CACHE_DIR/ccache). ccache hands back an object only for the same compiler (its
# size and time), arguments, preprocessed source and, with debug information, build folder, so
# an object from it is the object the compiler makes of the same command. The release build
# never uses it: its two builds are compared as two independent compilations.
#
# compiler_cache_args [BASE-DIR]
#   prints the CMake arguments, one a line, that compile C and C++ through ccache, or without a
#   launcher when ccache is not installed or no cache folder can be written (also in a build
#   folder that had one). With BASE-DIR (a clone's root), a clone in another folder shares the
#   objects: ccache gives the compiler the paths inside BASE-DIR relative to the build folder
#   (so __FILE__ is relative) and leaves the build folder out of what it compares (so an
#   object's debug information may name the folder of the build that made it). Without it (the
#   fuzz gate, at one fixed path) the compiler gets the very command it gets without the cache.
compiler_cache_args() {
  local base=${1:-} dir=${CORVANE_CACHE_DIR:-/var/cache/corvane}/ccache ccache launcher=
  if ccache=$(command -v ccache) && mkdir -p "$dir" 2>/dev/null && [ -w "$dir" ]; then
    launcher="/usr/bin/env;CCACHE_DIR=$dir"
    [ -z "$base" ] || launcher+=";CCACHE_BASEDIR=$base;CCACHE_NOHASHDIR=1"
    launcher+=";$ccache"
  fi
  echo "-DCMAKE_C_COMPILER_LAUNCHER=$launcher"
  echo "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher"
}

# compiler_cache_stats [--zero]: one line of ccache's hits and misses since they were last
# zeroed; --zero zeroes them.
compiler_cache_stats() {
  local dir=${CORVANE_CACHE_DIR:-/var/cache/corvane}/ccache
  command -v ccache >/dev/null && [ -d "$dir" ] || return 0
  if [ "${1:-}" = --zero ]; then
    CCACHE_DIR=$dir ccache --zero-stats >/dev/null
    return
  fi
  echo "ccache $dir: $(CCACHE_DIR=$dir ccache --print-stats |
    awk '$1 ~ /^(direct_cache_hit|preprocessed_cache_hit|cache_miss)$/ {n[$1] = $2}
         END {printf "%d hits, %d misses", n["direct_cache_hit"] + n["preprocessed_cache_hit"], n["cache_miss"]}')"
}
