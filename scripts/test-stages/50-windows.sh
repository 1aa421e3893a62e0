#!/usr/bin/env bash
# The Windows launcher: cross-compiled with mingw-w64 and tested under Wine on a private Xvfb
# display, with a fresh Wine prefix in the build tree. Run by scripts/test.sh with
# CAP_SYS_TIME dropped; Wine itself never sets the host's clock either.
#
# The suite runs the build for the target whose images this machine's Wine runs
# (scripts/wine-loader.sh): the shipped 32-bit target where the kernel runs 32-bit code, else
# the same sources as 64-bit images. Either way the release artifact, the 32-bit
# Atualizador.exe as scripts/build-release.sh makes it, is built twice and checked: the same
# bytes, stripped, importing only DLLs that Windows ships, with its version text.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"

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

# --- the tested build -----------------------------------------------------------------------
mapfile -t compiler_cache < <(compiler_cache_args "$here")
tested_build() {
  cmake -S . -B "$tested" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw32.cmake" -DCORVANE_MINGW_ARCH="$run_arch" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WARNINGS_AS_ERRORS=ON -DCORVANE_BUILD_BENCHMARKS=OFF \
    "${compiler_cache[@]}" \
    -C cmake/loopback-test.cmake \
    '-DCORVANE_INSTALL_DIR=c:\corvane' '-DCORVANE_SETTINGS_FILE=c:\corvane-ftp.ini' &&
  cmake --build "$tested"
}
stage "windows build" tested_build

# --- the release artifact -------------------------------------------------------------------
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
echo "release artifact: $release, $(stat -c %s "$release") bytes, reproducible, stripped, imports: $(echo $imports)"

# --- Wine -----------------------------------------------------------------------------------
export WINEPREFIX=$tested/wine-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
wine_run() { "$here/scripts/wine-run.sh" "$@"; }
"$wine_loader" wineboot -i >/dev/null 2>&1
wineserver -p 60 || true  # one server for all the runs below (fails when wineboot's is still up)

cleanup() { wineserver -k 2>/dev/null || true; }
trap cleanup EXIT

stage "wine tests" xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$tested" --output-on-failure --timeout 300

# The release launcher's own version resource, read by the routine the update phase uses.
version=$(wine_run "$tested/tests/platform/win32/win32_version_text.exe" "$release" | tr -d '\r')
if [ "$version" != "1.0.1.0" ]; then
  echo "GetFileVersionText($release) gave '$version', not 1.0.1.0" >&2
  exit 1
fi
echo "GetFileVersionText of the 32-bit release launcher: $version"
