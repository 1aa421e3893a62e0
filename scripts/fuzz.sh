#!/usr/bin/env bash
# Fuzz targets (names ending in _fuzzer), built with clang and the sanitizers in a build of their
# own. Two uses:
#   scripts/fuzz.sh --gate     what CI runs (scripts/test-stages/20-fuzz.sh): replays each target's
#                              seed corpus fuzz/corpus/<target>/, then fuzzes it with a fixed seed
#                              for a fixed number of runs, so the same commit always gets the same
#                              verdict. It builds a copy of the sources at a fixed path
#                              (/var/tmp/corvane-fuzz-gate, or CORVANE_FUZZ_GATE_ROOT).
#   scripts/fuzz.sh [SECONDS [TARGET...]]
#                              a campaign (default 600 s a target; every target unless some are
#                              named) with a random seed, run by hand and never by CI, built
#                              in build-fuzz/ (or CORVANE_FUZZ_BUILD_DIR).
# An input that fails either use is kept under build-fuzz/fuzz-artifacts/; once mended, add it
# to the target's seed corpus, so that the gate replays it from then on.
# A failed build, a crash or a sanitizer report fails either use. Inputs the fuzzing itself adds
# go to a scratch copy of the corpus; nothing under fuzz/ is written.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_FUZZ_BUILD_DIR:-$here/build-fuzz}
jobs=${FUZZ_JOBS:-2}
gate=0
seconds=600
case ${1:-} in
  --gate) gate=1 ;;
  "") ;;
  *[!0-9]* | 0) echo "usage: scripts/fuzz.sh --gate | scripts/fuzz.sh [SECONDS [TARGET...]]" >&2; exit 2 ;;
  *) seconds=$1 ;;
esac
[ $# -gt 0 ] && shift
chosen=("$@")
# The gate's fixed seed and bound: a few seconds a target on this machine.
gate_seed=${FUZZ_GATE_SEED:-20261217}
gate_runs=${FUZZ_GATE_RUNS:-20000}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is missing (Debian package clang)" >&2
  exit 1
fi

source_dir=$here
if [ $gate = 1 ]; then
  # The sanitizers build source paths into the fuzzers' data (their report locations), so the
  # addresses of everything after them move with the clone's path, and with them what libFuzzer
  # tries. The gate builds a copy of the sources at one fixed path instead, one run at a time.
  gate_root=${CORVANE_FUZZ_GATE_ROOT:-/var/tmp/corvane-fuzz-gate}
  mkdir -p "$gate_root"
  exec 8>"$gate_root/lock"
  flock 8
  source_dir="$gate_root/src"
  build="$gate_root/build"
  rm -rf "$source_dir"
  mkdir -p "$source_dir"
  # New times on every copied file (-m): what the last gate built from another clone is rebuilt.
  if ! tar -C "$here" --exclude='./build*' --exclude='./out*' --exclude=./.git -cf - . |
       tar -C "$source_dir" -m -xf -; then
    echo "fuzz: cannot copy the sources to $source_dir" >&2
    exit 1
  fi
fi

mkdir -p "$build"
# Through ccache when it is installed, with the very commands the compiler gets without it: an
# object from the cache is the one clang makes, so the fuzzers and their figures are the same.
. "$here/scripts/compiler-cache.sh"
mapfile -t compiler_cache < <(compiler_cache_args)
# Only the fuzz targets and the libraries they link are built: no window toolkit, no tests,
# no launcher, so any library checksum does.
if ! cmake -S "$source_dir" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${compiler_cache[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_LIBRARY_CRC32=0 \
    -DCORVANE_BUILD_FUZZERS=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCHMARKS=OFF \
    -DCORVANE_HEADLESS=ON >"$build/configure.log" 2>&1; then
  cat "$build/configure.log" >&2
  echo "fuzz: configure failed" >&2
  exit 1
fi

mapfile -t targets < <(cmake --build "$build" --target help 2>/dev/null |
  grep -oE '^[A-Za-z0-9_]+_fuzzer(:|$)' | tr -d ':' | sort -u)
if [ $gate = 0 ] && [ ${#chosen[@]} -gt 0 ]; then
  for target in "${chosen[@]}"; do
    printf '%s\n' "${targets[@]}" | grep -qx "$target" || { echo "fuzz: no target $target" >&2; exit 2; }
  done
  targets=("${chosen[@]}")
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets ending in _fuzzer" >&2
  exit 1
fi

# Undefined behaviour stops the run like a crash does. Campaigns take the caller's options when
# set; the gate always runs with these.
sanitizer_defaults=(UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=abort_on_error=1:detect_leaks=1)
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-${sanitizer_defaults[0]#*=}}
export ASAN_OPTIONS=${ASAN_OPTIONS:-${sanitizer_defaults[1]#*=}}

artifacts="$here/build-fuzz/fuzz-artifacts"
mkdir -p "$artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=()

build_seconds=0
run_start=$SECONDS
for target in "${targets[@]}"; do
  echo "== $target"
  build_start=$SECONDS
  if ! cmake --build "$build" --target "$target" -j "$jobs"; then
    failed+=("$target (build)")
    continue
  fi
  build_seconds=$((build_seconds + SECONDS - build_start))
  exe=$(find "$build" -type f -name "$target" -perm -u+x -print -quit)
  if [ -z "$exe" ]; then
    failed+=("$target (no executable)")
    continue
  fi
  corpus="$here/fuzz/corpus/$target"
  options=(-artifact_prefix="$artifacts/$target-" -timeout=20 -rss_limit_mb=2048
           -max_len=8192 -print_final_stats=0)

  if [ -d "$corpus" ] && [ -n "$(ls -A "$corpus")" ]; then
    if ! "$exe" "${options[@]}" -runs=0 "$corpus" >"$scratch/$target.replay.log" 2>&1; then
      tail -n 60 "$scratch/$target.replay.log"
      failed+=("$target (seed corpus)")
      continue
    fi
    echo "   seed corpus replayed ($(ls -A "$corpus" | wc -l) inputs)"
  else
    echo "   no seed corpus at fuzz/corpus/$target"
  fi

  if [ $gate = 1 ]; then
    # A fixed seed alone does not make libFuzzer try the same inputs twice. Also needed:
    # -reload=0 (it otherwise rereads the corpus folder every second), no address space
    # randomisation (the addresses it records from comparisons feed its mutations), and no leak
    # check after each input (it counts the mallocs of its own threads too). The seed corpus
    # replay above keeps the leak check.
    # With randomisation off, stack addresses still move with the size of the environment and
    # of the arguments, which hold the clone's path: the run starts from a folder of its own
    # with names of fixed length and a fixed environment. With the build at a fixed path, the
    # figures depend on the commit and the machine, not on where the clone lies or who runs it.
    run_dir="$scratch/run-$target"
    mkdir -p "$run_dir/corpus"
    [ -d "$corpus" ] && cp -R "$corpus"/. "$run_dir/corpus"/
    cp "$exe" "$run_dir/fuzzer"
    ln -s "$artifacts" "$run_dir/artifacts"
    gate_options=(-artifact_prefix="artifacts/$target-" "${options[@]:1}")
    if ! (cd "$run_dir" && env -i PATH=/usr/bin:/bin "${sanitizer_defaults[@]}" \
            setarch "$(uname -m)" -R ./fuzzer "${gate_options[@]}" \
            -seed="$gate_seed" -runs="$gate_runs" -reload=0 -detect_leaks=0 corpus) \
         >"$scratch/$target.fuzz.log" 2>&1; then
      tail -n 60 "$scratch/$target.fuzz.log"
      failed+=("$target (fuzzing -seed=$gate_seed -runs=$gate_runs)")
      continue
    fi
    echo "   fuzzed (-seed=$gate_seed -runs=$gate_runs): $(grep -oE '#[0-9]+[[:space:]]+DONE.*' "$scratch/$target.fuzz.log" | tail -n 1)"
    continue
  fi

  work="$scratch/$target"
  mkdir -p "$work"
  [ -d "$corpus" ] && cp -R "$corpus"/. "$work"/
  run=(-max_total_time="$seconds")
  if ! "$exe" "${options[@]}" "${run[@]}" "$work" >"$scratch/$target.fuzz.log" 2>&1; then
    tail -n 60 "$scratch/$target.fuzz.log"
    failed+=("$target (fuzzing ${run[*]})")
    continue
  fi
  echo "   fuzzed (${run[*]}): $(grep -oE '#[0-9]+[[:space:]]+DONE.*' "$scratch/$target.fuzz.log" | tail -n 1)"
done

echo "== fuzz build: $build_seconds s"
echo "== fuzz runs: $((SECONDS - run_start - build_seconds)) s"
if [ ${#failed[@]} -gt 0 ]; then
  printf 'fuzz: failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets passed"
