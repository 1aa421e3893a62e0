# Signed updates in the demo (bash scripts/demo.sh --signed). Sourced by demo.sh after its own
# runs, and run with its variables and functions (configure, run_launcher, crc_of, ...):
#   1. makes a key pair with minisign (no password: a demo key, made fresh for each run) and
#      signs the published product and library;
#   2. builds the launcher with the public key;
#   3. a signed update: both files and their signatures are fetched, checked and installed,
#      each signature kept beside its installed file;
#   4. a tampered update (one byte of the product changed, the reply's CRC-32 made to match):
#      the launcher refuses it with its failure message, the installed product stays as it was
#      and still starts.
# Afterwards the publication and the build folder are as demo.sh left them (no key).

demo_signed_update() {
  local keys=$root/signing
  local updates=$publish_dir/updates
  local name
  rm -rf "$keys"
  mkdir -p "$keys"
  echo "== signed updates: a key pair made with minisign"
  minisign -G -W -p "$keys/minisign.pub" -s "$keys/minisign.key" >/dev/null
  demo_public_key=$(sed -n 2p "$keys/minisign.pub")
  minisign -S -s "$keys/minisign.key" -m "$updates/corvane.exe" "$updates/libmySQL.dll" >/dev/null
  for name in corvane.exe libmySQL.dll; do
    echo "   $name.minisig: $(sed -n 3p "$updates/$name.minisig")"
    "$publish" verify "$updates/$name" "$keys/minisign.pub" | sed -n 1p | sed 's/^/   /'
  done
  echo "== building the launcher with CORVANE_UPDATE_PUBLIC_KEY=$demo_public_key"
  configure -DCORVANE_LIBRARY_CRC32="$library_crc"
  cmake --build "$build" --target corvane_launcher

  # Without the staged copy the launcher takes the product for out of date and fetches again.
  rm -f "$install_dir/temp/corvane.exe" "$install_dir/corvane-started.txt"
  : > "$root/ftp.log"
  run_launcher "signed update"
  echo "   fetched over FTP: $(grep '^RETR' "$root/ftp.log" | cut -d' ' -f2 | paste -sd' ' -)"
  for name in corvane.exe libmySQL.dll; do
    if cmp -s "$updates/$name.minisig" "$install_dir/$name.minisig" && cmp -s "$updates/$name" "$install_dir/$name"; then
      echo "   installed $name, its signature kept beside it: $install_dir/$name.minisig"
    else
      echo "   !! $name was not installed with its signature" >&2
    fi
  done

  echo "== a tampered update: one byte of the published product changed, the reply's CRC-32 to match"
  cp "$updates/corvane.exe" "$root/corvane.exe.genuine"
  python3 -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(2); b = f.read(1); f.seek(2); f.write(bytes([b[0] ^ 1]))' \
    "$updates/corvane.exe"
  "$publish" reply "$updates/corvane.exe" > "$publish_dir/update-reply.txt"
  local installed_crc
  installed_crc=$(crc_of "$install_dir/corvane.exe")
  rm -f "$install_dir/temp/corvane.exe" "$install_dir/corvane-started.txt"
  : > "$root/ftp.log"
  run_to_failure_message "tampered update" "$build/demo-refused.png"
  echo "   fetched over FTP: $(grep '^RETR' "$root/ftp.log" | cut -d' ' -f2 | paste -sd' ' -)"
  if [ "$(crc_of "$install_dir/corvane.exe")" = "$installed_crc" ]; then
    echo "   refused: the installed product is unchanged (CRC-32 $installed_crc)"
  else
    echo "   !! the tampered product was installed" >&2
  fi
  { "$publish" verify "$install_dir/temp/corvane.exe" "$keys/minisign.pub" 2>&1 || true; } | sed -n 1p | sed "s/^/   why: /"
  product_started "the installed product still started" || true

  # Back to the publication and the build demo.sh made.
  mv "$root/corvane.exe.genuine" "$updates/corvane.exe"
  rm -f "$updates"/*.minisig
  "$publish" reply "$updates/corvane.exe" > "$publish_dir/update-reply.txt"
  demo_public_key=
  configure -DCORVANE_LIBRARY_CRC32="$library_crc"
}
