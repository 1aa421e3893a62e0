#!/usr/bin/env bash
# The Windows launcher: cross-compiled with mingw-w64 and tested under Wine on a private Xvfb
# display, with a fresh Wine prefix in the build tree. Run by scripts/test.sh with
# CAP_SYS_TIME dropped; Wine itself never sets the host's clock either.
#
# The shipped program is the 32-bit Atualizador.exe. Where this machine's kernel runs no 32-bit
# code (so wine32 cannot start), the same sources are also built as 64-bit images and those
# are what run under wine64; the 32-bit build is then still compiled, linked and checked.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"

# --- packages -------------------------------------------------------------------------------
packages=(g++-mingw-w64-i686 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 xvfb xauth
          imagemagick dpkg-dev python3 python3-pyftpdlib php-cli)
# libsodium for the Windows target is built from its Debian source package, with autotools.
packages+=(autoconf automake libtool minisign)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  missing+=(wine32:i386)
elif ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
  missing+=(wine32:i386)
fi
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# --- builds ---------------------------------------------------------------------------------
configure() {  # build-dir arch extra-args...
  local dir=$1 arch=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchain-mingw32.cmake" -DCORVANE_MINGW_ARCH="$arch" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WARNINGS_AS_ERRORS=ON -DCORVANE_BUILD_BENCHMARKS=OFF \
    -C cmake/loopback-test.cmake \
    '-DCORVANE_INSTALL_DIR=c:\corvane' '-DCORVANE_SETTINGS_FILE=c:\corvane-ftp.ini' "$@"
}

if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  run_arch=i686
else
  run_arch=x86_64
  echo "note: this kernel runs no 32-bit programs; the tests run the 64-bit build under wine64"
fi

shipped=${CORVANE_WIN32_BUILD_DIR:-$here/build-test-win32}
if [ "$run_arch" = i686 ]; then
  configure "$shipped" i686
  cmake --build "$shipped"
  tested=$shipped
else
  configure "$shipped" i686 -DCORVANE_BUILD_TESTS=OFF
  cmake --build "$shipped" --target corvane_launcher corvane-publish
  tested=${CORVANE_WIN64_BUILD_DIR:-$here/build-test-win64}
  configure "$tested" x86_64
  cmake --build "$tested"
fi
launcher32=$shipped/app/Atualizador.exe

# The shipped program needs no DLL beyond those Windows ships.
imports=$(i686-w64-mingw32-objdump -p "$launcher32" | awk '/DLL Name:/ {print toupper($3)}' | sort -u)
for dll in $imports; do
  case $dll in
    ADVAPI32.DLL | COMCTL32.DLL | GDI32.DLL | KERNEL32.DLL | MSVCRT.DLL | USER32.DLL | VERSION.DLL | WS2_32.DLL) ;;
    *) echo "Atualizador.exe imports $dll, which Windows does not ship" >&2; exit 1 ;;
  esac
done

# --- Wine -----------------------------------------------------------------------------------
export WINEPREFIX=$tested/wine-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
wine_run() { "$here/scripts/wine-run.sh" "$@"; }
if [ "$run_arch" = i686 ]; then wineboot=(wine wineboot -i); else wineboot=(/usr/lib/wine/wine64 wineboot -i); fi
"${wineboot[@]}" >/dev/null 2>&1
wineserver -p 60 || true  # one server for all the runs below (fails when wineboot's is still up)

cleanup() { wineserver -k 2>/dev/null || true; }
trap cleanup EXIT

xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$tested" --output-on-failure --timeout 300

# The 32-bit program's own version resource, read by the routine the update phase uses.
version=$(wine_run "$tested/tests/win32/win32_version_text.exe" "$launcher32" | tr -d '\r')
if [ "$version" != "1.0.1.0" ]; then
  echo "GetFileVersionText(Atualizador.exe) gave '$version', not 1.0.1.0" >&2
  exit 1
fi
echo "GetFileVersionText of the 32-bit Atualizador.exe: $version"
