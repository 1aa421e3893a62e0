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

stage "linux tests" run_without_clock_right "cd '$build' && ctest --output-on-failure --timeout 600"

# Further suites (fuzz seed replay, Windows build under Wine) each have a script of their own.
for suite in scripts/test-stages/*.sh; do
  [ -e "$suite" ] || continue
  echo "== $suite"
  stage "$suite" run_without_clock_right "bash '$suite'"
done
compiler_cache_stats
echo "== total: $SECONDS s"
