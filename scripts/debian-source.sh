# Sourced by the scripts that build a library from a Debian source package for mingw-w64.
# debian_source PACKAGE WORK-DIR: unpacks the package's source with `apt-get source` into a
# fresh WORK-DIR and prints the source folder's path.
# debian_source_dsc PACKAGE: prints the name, size and checksum of the .dsc that `apt-get source`
# fetches for PACKAGE now (its version is in the name), without fetching anything.
# Either adds a deb-src entry for the machine's Debian release when none is configured.

have_deb_src() {
  grep -hqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources
}

ensure_deb_src() {
  local codename
  if ! have_deb_src; then
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    cat >/etc/apt/sources.list.d/debian-src.sources <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    apt-get update -q >&2
  fi
}

debian_source_dsc() {
  local package=$1 line
  ensure_deb_src
  # One line a file: 'URI' NAME SIZE SHA256:HEX
  line=$(apt-get source -q --print-uris "$package" 2>&1 | grep -E "^'[^']*\.dsc' ") ||
    { echo "apt-get source names no .dsc for $package" >&2; return 1; }
  set -- $line
  echo "$2 $3 $4"
}

debian_source() {
  local package=$1 work=$2 src
  ensure_deb_src
  # apt-get source unpacks with dpkg-source.
  if ! command -v dpkg-source >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends dpkg-dev >&2
  fi
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && apt-get source -q "$package" >apt-source.log 2>&1) || { cat "$work/apt-source.log" >&2; return 1; }
  src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
  [ -n "$src" ] || { echo "apt-get source gave no $package folder" >&2; return 1; }
  echo "$src"
}
