#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test with CAP_SYS_TIME dropped:
# no test may ever set this machine's clock. Each stage prints its time ("== STAGE: N s").
# Builds compile through ccache when it is installed (scripts/compiler-cache.sh); test results
# are never kept from one run to the next.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

. scripts/stage.sh

run_without_clock_right() {
  capsh --drop=cap_sys_time -- -c "$*"
}

stage "install" bash scripts/install-deps.sh

. scripts/compiler-cache.sh
compiler_cache_stats --zero
mapfile -t compiler_cache < <(compiler_cache_args "$here")

build=${CORVANE_BUILD_DIR:-$here/build-test}
linux_build() {
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_WARNINGS_AS_ERRORS=ON \
    "${compiler_cache[@]}" \
    -C cmake/loopback-test.cmake &&
  cmake --build "$build"
}
stage "linux build" linux_build

# The Linux suite mostly waits on its servers and launchers: beside it run the Windows builds,
# and then the Windows tests, which mostly wait too, on loopback ports, Xvfb displays and Wine
# prefixes of their own, with the fuzz stage beside them (it only builds and computes: no port,
# display, Wine prefix or clock of the suites'; libFuzzer's figures do not depend on time). The
# Linux suite itself runs two tests at a time: the end-to-end scenarios take most of its time, one
# after another (fixed ports, RESOURCE_LOCK corvane_loopback_ports), and everything else runs
# beside them. Each stage's output is printed whole once it has ended.
in_background() {  # in_background LOG NAME COMMAND: the stage's output to LOG; its process in $!
  local log=$1
  shift
  stage "$@" >"$log" 2>&1 &
}
in_background "$build/linux-tests.log" "linux tests" run_without_clock_right \
  "cd '$build' && ctest --output-on-failure --timeout 600 -j 2"
linux_tests=$!
beside_status=0
echo "== scripts/test-stages/50-windows.sh builds"
if stage "scripts/test-stages/50-windows.sh builds" run_without_clock_right "bash scripts/test-stages/50-windows.sh builds"
then
  in_background "$build/fuzz-stage.log" "scripts/test-stages/20-fuzz.sh" run_without_clock_right \
    "bash scripts/test-stages/20-fuzz.sh"
  fuzz_stage=$!
  echo "== scripts/test-stages/50-windows.sh tests"
  stage "scripts/test-stages/50-windows.sh tests" run_without_clock_right \
    "bash scripts/test-stages/50-windows.sh tests" || beside_status=1
  echo "== scripts/test-stages/20-fuzz.sh"
  wait "$fuzz_stage" || beside_status=1
  cat "$build/fuzz-stage.log"
else
  beside_status=1  # then wait for the Linux suite
fi
linux_status=0
wait "$linux_tests" || linux_status=1
echo "== linux tests"
cat "$build/linux-tests.log"
[ $linux_status = 0 ] && [ $beside_status = 0 ] || exit 1

compiler_cache_stats
echo "== total: $SECONDS s"
