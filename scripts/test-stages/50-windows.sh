#!/usr/bin/env bash
# The Windows launcher: cross-compiled with mingw-w64 and tested under Wine on a private Xvfb
# display, with a fresh Wine prefix in the build tree. Run by scripts/test.sh with
# CAP_SYS_TIME dropped; Wine itself never sets the host's clock either.
#
# The suite runs the build for the target whose images this machine's Wine runs
# (scripts/wine-loader.sh): the shipped 32-bit target where the kernel runs 32-bit code, else
# the same sources as 64-bit images. Either way the release artifact, the 32-bit
# Atualizador.exe as scripts/build-release.sh makes it, is built twice and checked: the same
# bytes, stripped, importing only DLLs that Windows ships, at most 1,500,000 bytes, with its
# version text.
#
#   50-windows.sh [builds|tests]
# runs both parts, or only the builds (the tested build and the two release builds, with the
# release checks) or only the tests under Wine of builds made before; scripts/test.sh runs the
# builds and then the tests beside the Linux suite, on loopback ports apart from its own.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"
phase=${1:-all}
case $phase in
  all | builds | tests) ;;
  *) echo "usage: $0 [builds|tests]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
. scripts/stage.sh
. scripts/compiler-cache.sh

read -r run_arch wine_loader < <(bash scripts/wine-loader.sh)
if [ "$run_arch" = i686 ]; then
  tested=${CORVANE_WIN32_BUILD_DIR:-$here/build-test-win32}
else
  tested=${CORVANE_WIN64_BUILD_DIR:-$here/build-test-win64}
  echo "note: this kernel runs no 32-bit programs; the tests run the 64-bit build under wine64"
fi

if [ "$phase" != tests ]; then
  # --- the tested build ---------------------------------------------------------------------
  mapfile -t compiler_cache < <(compiler_cache_args "$here")
  # Loopback ports apart from the Linux suite's (cmake/loopback-test.cmake and
  # tests/e2e/http_files.cmake), whose end-to-end scenarios run while these tests do.
  windows_test_ports=(-DCORVANE_SERVICE_PORT=18280 -DCORVANE_FTP_PORT=18221 -DCORVANE_E2E_FILES_PORT=18290
                      -DCORVANE_E2E_PROXY_PORT=18228 -DCORVANE_E2E_AUTH_PROXY_PORT=18229
                      -DCORVANE_E2E_CUTTING_RELAY_PORT=18293)
  tested_build() {
    cmake -S . -B "$tested" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw32.cmake" -DCORVANE_MINGW_ARCH="$run_arch" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WARNINGS_AS_ERRORS=ON -DCORVANE_BUILD_BENCHMARKS=OFF \
      "${compiler_cache[@]}" \
      -C cmake/loopback-test.cmake \
      '-DCORVANE_INSTALL_DIR=c:\corvane' '-DCORVANE_SETTINGS_FILE=c:\corvane-ftp.ini' \
      "${windows_test_ports[@]}" &&
    cmake --build "$tested"
  }
  stage "windows build" tested_build

  # --- the release artifact -----------------------------------------------------------------
  # Two builds in two folders, each compiling every source itself (never through ccache); the
  # libraries built for mingw come from their cache, which keeps only those that two builds in
  # different folders gave byte for byte (scripts/mingw-library-cache.sh).
  release_settings=(-DCORVANE_SERVICE_HOST=updates.example.com.br -DCORVANE_FTP_HOST=ftp.example.com.br
                    -DCORVANE_LIBRARY_CRC32=0x1A2B3C4D)
  release_build() {  # release_build FOLDER: the launcher's path in $release_path
    release_path=$(bash scripts/build-release.sh "$1" "${release_settings[@]}" | tail -n 1) && [ -n "$release_path" ]
  }
  stage "release build a" release_build "$here/build-release-check-a"
  release=$release_path
  stage "release build b" release_build "$here/build-release-check-b"
  release_again=$release_path

  fail() { echo "release artifact: $*" >&2; exit 1; }
  cmp "$release" "$release_again" >/dev/null ||
    fail "two builds of the same sources and settings differ: $release $release_again"
  if i686-w64-mingw32-objdump -h "$release" | grep -qE '\.(debug|zdebug|stab)'; then
    fail "$release carries debug sections"
  fi
  [ "$(i686-w64-mingw32-nm "$release" 2>&1)" = "i686-w64-mingw32-nm: $release: no symbols" ] ||
    fail "$release carries a symbol table"
  imports=$(i686-w64-mingw32-objdump -p "$release" | awk '/DLL Name:/ {print toupper($3)}' | sort -u)
  for dll in $imports; do
    case $dll in
      ADVAPI32.DLL | COMCTL32.DLL | GDI32.DLL | KERNEL32.DLL | MSVCRT.DLL | USER32.DLL | VERSION.DLL | WS2_32.DLL) ;;
      *) fail "$release imports $dll, which Windows does not ship" ;;
    esac
  done
  # Nor any function that Windows XP lacks: these are the ones a mingw-w64 runtime or libstdc++
  # can bring in (the posix flavour's threads runtime imports GetTickCount64).
  newer_than_xp='^(GetTickCount64|InitOnce.*|.*ConditionVariable.*|.*SRWLock.*|Fls(Alloc|Free|GetValue|SetValue)|'
  newer_than_xp+='GetFinalPathNameByHandle[AW]|CreateSymbolicLink[AW]|InitializeCriticalSectionEx|'
  newer_than_xp+='(GetLocaleInfo|LCMapString|CompareString|GetDateFormat|GetTimeFormat)Ex|GetErrorMode|'
  newer_than_xp+='QueryFullProcessImageName[AW]|GetThreadId|GetProcessId)$'
  functions=$(i686-w64-mingw32-objdump -p "$release" | awk '/DLL Name:/ {in_dll = 1} in_dll && /^\t[0-9a-f]+\t/ {print $3}')
  too_new=$(grep -E "$newer_than_xp" <<<"$functions" || true)
  [ -z "$too_new" ] || fail "$release imports functions Windows XP lacks: $(echo $too_new)"
  # The default release carries no opt-in feature (README, "Windows release build").
  size=$(stat -c %s "$release")
  [ "$size" -le 1500000 ] || fail "$release is $size bytes, more than 1,500,000"
  echo "release artifact: $release, $size bytes, reproducible, stripped, imports: $(echo $imports)"
  echo "$release" >"$tested/release-artifact"
fi
[ "$phase" != builds ] || exit 0
release=$(cat "$tested/release-artifact")

# --- Wine -----------------------------------------------------------------------------------
# The tests run in two lanes at once, each one test at a time in a Wine prefix and on an Xvfb
# display of its own: the programs of a prefix share one wineserver and one registry (a program
# started under another locale rewrites the prefix's regional settings; the screenshot test
# stops the prefix's server). The lane of the tests labelled loopback_ports (the end-to-end
# scenarios, which name the build tree's prefix themselves, and the launcher window's
# screenshot, whose launcher asks the ports they serve) runs in the build tree's prefix; the
# other lane runs every other test in a second prefix.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
prefixes=("$tested/wine-prefix" "$tested/wine-prefix-2")
export WINEPREFIX=${prefixes[0]}
wine_run() { "$here/scripts/wine-run.sh" "$@"; }
cleanup() {
  local prefix
  for prefix in "${prefixes[@]}"; do WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; done
}
trap cleanup EXIT
make_prefix() {
  rm -rf "$1" && WINEPREFIX=$1 "$wine_loader" wineboot -i >/dev/null 2>&1 || return 1
  # one server for all the runs of the prefix (fails when wineboot's is still up)
  WINEPREFIX=$1 wineserver -p 60 || true
}
make_prefixes() {
  local pids=() pid status=0
  for prefix in "${prefixes[@]}"; do
    make_prefix "$prefix" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  return $status
}
stage "wine prefixes" make_prefixes

# on_display COMMAND...: COMMAND on an Xvfb display of its own, without a time bound.
on_display() {
  CORVANE_XVFB_COMMAND_TIMEOUT=0 "$here/tests/platform/run-under-xvfb.sh" env -u CORVANE_XVFB_COMMAND_TIMEOUT "$@"
}
# The lists of the test programs' cases (read under Wine as ctest loads them), once, before the
# two lanes would write them at the same time.
list_wine_tests() { on_display ctest --test-dir "$tested" -N >/dev/null; }
stage "wine test lists" list_wine_tests
# The numbers of the tests in a ctest log that failed without running at all: all they printed
# is Wine's client error, the prefix's server gone from under them; "other" when any test
# failed otherwise (a skipped test is no failure).
tests_without_server() {
  awk '/Test +#[0-9]+: .*\*\*\*/ && !/\*\*\*Skipped/ { match($0, /#[0-9]+/); failed = substr($0, RSTART + 1, RLENGTH - 1); next }
       failed != "" { if ($0 ~ /^wine client error/) print failed; else if ($0 !~ /^[[:space:]]*$/) other = 1; failed = "" }
       END { if (other) print "other" }' "$1"
}
wine_lane() {  # wine_lane PREFIX LOG CTEST-SELECTION...
  local prefix=$1 log=$2 status=0 rerun
  shift 2
  WINEPREFIX=$prefix on_display ctest --test-dir "$tested" --output-on-failure --timeout 300 "$@" >"$log" 2>&1 ||
    status=$?
  [ $status != 0 ] || return 0
  # A test that never ran says nothing of the code: when every failure is one of these, they run
  # once more, on a new server; any other failure stands as it is.
  rerun=$(tests_without_server "$log" | sort -u)
  if [ -z "$rerun" ] || grep -qx other <<<"$rerun"; then return $status; fi
  echo "== rerun, the prefix's Wine server having gone: tests $(echo $rerun)" >>"$log"
  WINEPREFIX=$prefix wineserver -p 60 2>/dev/null || true
  WINEPREFIX=$prefix on_display ctest --test-dir "$tested" --output-on-failure --timeout 300 \
    -I "0,0,0,$(echo $rerun | tr ' ' ',')" >>"$log" 2>&1
}
stage "wine tests, loopback ports lane" wine_lane "${prefixes[0]}" "$tested/wine-lane-1.log" -L '^loopback_ports$' \
  >"$tested/wine-lane-1.stage" 2>&1 &
lane_1=$!
stage "wine tests, other lane" wine_lane "${prefixes[1]}" "$tested/wine-lane-2.log" -LE '^loopback_ports$' \
  >"$tested/wine-lane-2.stage" 2>&1 &
lane_2=$!
lanes_status=0
wait $lane_1 || lanes_status=1
wait $lane_2 || lanes_status=1
cat "$tested/wine-lane-1.log" "$tested/wine-lane-1.stage" "$tested/wine-lane-2.log" "$tested/wine-lane-2.stage"
[ $lanes_status = 0 ] || { echo "Wine tests failed" >&2; exit 1; }

# The release launcher's own version resource, read by the routine the update phase uses.
version=$(wine_run "$tested/tests/platform/win32/win32_version_text.exe" "$release" | tr -d '\r')
if [ "$version" != "1.0.1.0" ]; then
  echo "GetFileVersionText($release) gave '$version', not 1.0.1.0" >&2
  exit 1
fi
echo "GetFileVersionText of the 32-bit release launcher: $version"
