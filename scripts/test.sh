#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test with CAP_SYS_TIME dropped:
# no test may ever set this machine's clock.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/install-deps.sh

build=${CORVANE_BUILD_DIR:-$here/build-test}
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_WARNINGS_AS_ERRORS=ON \
  -C cmake/loopback-test.cmake
cmake --build "$build"

run_without_clock_right() {
  capsh --drop=cap_sys_time -- -c "$*"
}

run_without_clock_right "cd '$build' && ctest --output-on-failure --timeout 600"

# Further suites (fuzz seed replay, Windows build under Wine) each have a script of their own.
for stage in scripts/test-stages/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $stage"
  run_without_clock_right "bash '$stage'"
done
