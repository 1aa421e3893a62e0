#!/usr/bin/env bash
# Installs every Debian package the builds, the tests and the demo need, on a fresh Debian 12:
# the Linux build, the mingw-w64 cross builds and Wine (32-bit Wine too; whether this kernel
# runs it is found out at run time by scripts/wine-loader.sh). Safe to run again: it installs
# only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang
  libgtest-dev libgmock-dev googletest libbenchmark-dev zlib1g-dev
  libjpeg-dev libfltk1.3-dev libcap-dev libcap2-bin
  python3 python3-pyftpdlib python3-nacl php-cli curl vsftpd
  xvfb xauth x11-apps libxtst-dev imagemagick locales
  g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  dpkg-dev wine wine64 wine32:i386
  libsodium-dev minisign autoconf automake libtool
  libzstd-dev zstd
  ccache
  nginx-light squid
  php-sqlite3 php-mysql mariadb-server chromium
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -q
  # No daemon is started by a package's install: nginx, Squid, MariaDB and vsftpd run only as the
  # tests start them, on loopback ports and sockets of their own.
  policy=/usr/sbin/policy-rc.d
  own_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy"
    chmod 755 "$policy"
    own_policy=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  if [ $own_policy = 1 ]; then rm -f "$policy"; fi
fi
# vsftpd's package also enables its service for the next boot, which would take port 21 on every
# address: it is disabled, here on every run, since a machine may have had it installed before.
if command -v systemctl >/dev/null && systemctl is-enabled -q vsftpd.service 2>/dev/null; then
  systemctl disable -q vsftpd.service
elif compgen -G '/etc/rc[2-5].d/S*vsftpd' >/dev/null; then
  update-rc.d vsftpd disable
fi

# Locales the conversion and end-to-end tests read dates and times under. Listed in
# /etc/locale.gen so that a later locale-gen (run by package scripts) keeps them.
want_locales=(pt_BR.UTF-8 en_US.UTF-8 de_DE.UTF-8)
regen=0
for l in "${want_locales[@]}"; do
  grep -qx "$l UTF-8" /etc/locale.gen 2>/dev/null || { echo "$l UTF-8" >> /etc/locale.gen; regen=1; }
  locale -a 2>/dev/null | grep -qix "${l%.UTF-8}.utf8" || regen=1
done
if [ $regen = 1 ]; then
  locale-gen
fi
