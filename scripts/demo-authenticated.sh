# The service's signed replies in the demo (bash scripts/demo.sh --authenticated). Sourced by
# demo.sh after its own runs, and run with its variables and functions (configure,
# run_launcher, start_service, crc_of, ...):
#   1. makes the service's key pair with minisign (no password, as a key the web server holds;
#      made fresh for each run), names its secret key in the service's settings and publishes
#      the update reply with both files' SHA-256;
#   2. builds the launcher with the service's public key, first with the effect journal, which
#      records the clock it would set instead of setting it;
#   3. the clock reply: signed by the service and three days ahead, the journal records the
#      clock set; the right time, moved three days ahead by a proxy on the line (the signature
#      kept), the launcher leaves the clock alone;
#   4. the launcher as shipped, a new release published: the proxy rewrites the update reply to
#      name another file; the launcher refuses it with its failure message, fetches nothing,
#      and the installed product still starts;
#   5. without the proxy: the signed update is fetched, checked and installed, and the new
#      release starts.
# The machine's clock is never set: the journal launcher sets none, and the shipped one runs
# without the right to and is answered the right time. Afterwards the service and the build
# folder are as demo.sh left them (no key); the new release stays installed.

demo_authenticated_service() {
  local keys=$root/service-signing  # outside the web root (server/)
  local updates=$publish_dir/updates
  local journal=$root/journal
  local kit_port proxy_pid=
  rm -rf "$keys"
  mkdir -p "$keys"
  echo "== signed service replies: the service's key pair made with minisign -G -W"
  minisign -G -W -p "$keys/service.pub" -s "$keys/service.key" >/dev/null
  demo_service_public_key=$(sed -n 2p "$keys/service.pub")
  "$publish" reply "$updates/corvane.exe" --sha256 "$updates/libmySQL.dll" > "$publish_dir/update-reply.txt"
  echo "   published reply: $(tr -d '\r\n' < "$publish_dir/update-reply.txt")"

  # The service signs every reply; read at each request, so the clock's offset can change
  # between runs.
  service_config=$root/service-signed.ini
  signed_service_settings() {
    cat "$root/service.ini"
    printf 'service_secret_key_file = "%s"\nclock_offset_seconds = %d\n' "$keys/service.key" "$1"
  }
  signed_service_settings 0 > "$service_config"
  # The proxy takes the service's port; the service moves behind it.
  kit_port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  stop_service
  start_service "$kit_port"
  start_proxy() {
    /usr/bin/python3 testbed/tampering_proxy.py --port "$http_port" --upstream "$kit_port" "$@" \
      > "$root/proxy.out" 2>&1 9>&- &
    proxy_pid=$!
    pids+=($proxy_pid)
    until grep -q ready "$root/proxy.out"; do sleep 0.1; done
  }
  stop_proxy() {
    kill "$proxy_pid" 2>/dev/null || true
    wait "$proxy_pid" 2>/dev/null || true
  }
  journal_clock() {
    local line
    line=$(grep '^setclock' "$journal" || true)
    if [ -n "$line" ]; then echo "   journal: $line (recorded, not set)"; else echo "   journal: no clock set"; fi
  }

  echo "== building the launcher with the effect journal and CORVANE_SERVICE_PUBLIC_KEY=$demo_service_public_key"
  configure -DCORVANE_LIBRARY_CRC32="$library_crc" -DCORVANE_TEST_HOOKS=ON
  cmake --build "$build" --target corvane_launcher
  export CORVANE_TEST_JOURNAL=$journal

  echo "== the clock: the service's own reply, signed, three days ahead"
  signed_service_settings 259200 > "$service_config"
  start_proxy --mode pass
  : > "$journal"
  run_launcher "signed clock reply"
  journal_clock
  stop_proxy

  echo "== the clock: the right time, moved three days ahead on the line, the signature kept"
  signed_service_settings 0 > "$service_config"
  start_proxy --mode clock --days 3
  : > "$journal"
  run_launcher "rewritten clock reply"
  journal_clock
  grep -q '^setclock' "$journal" && { echo "   !! the rewritten clock reply was taken" >&2; demo_failed=1; }
  stop_proxy
  unset CORVANE_TEST_JOURNAL

  echo "== building the launcher as shipped with the same key"
  configure -DCORVANE_LIBRARY_CRC32="$library_crc"
  cmake --build "$build" --target corvane_launcher

  echo "== a new release, its reply signed; a proxy rewrites the reply to name another file"
  printf 'Corvane demo: the release after %s\n' "$(crc_of "$updates/corvane.exe")" >> "$updates/corvane.exe"
  "$publish" reply "$updates/corvane.exe" --sha256 "$updates/libmySQL.dll" > "$publish_dir/update-reply.txt"
  local genuine forged_body installed_crc
  # The release's reply with the CRC-32 and SHA-256 of another file in place of the product's.
  printf 'not the release\n' > "$root/not-the-release"
  genuine=$(tr -d '\r\n' < "$publish_dir/update-reply.txt")
  forged_body="$(echo "$genuine" | cut -d, -f1-2),\$$(crc_of "$root/not-the-release"),"
  forged_body+="$(sha256sum "$root/not-the-release" | cut -d' ' -f1),$(echo "$genuine" | cut -d, -f5)"
  echo "   the service answers: $genuine"
  echo "   the proxy passes on: $forged_body"
  start_proxy --mode update --body "$forged_body"
  installed_crc=$(crc_of "$install_dir/corvane.exe")
  # Without the staged copy the launcher takes the product for out of date.
  rm -f "$install_dir/temp/corvane.exe" "$install_dir/corvane-started.txt"
  : > "$root/ftp.log"
  run_to_failure_message "rewritten update reply" "$build/demo-refused-reply.png"
  stop_proxy
  if grep -q . "$root/ftp.log"; then
    echo "   !! the launcher went on to the FTP server" >&2
    demo_failed=1
  elif [ "$(crc_of "$install_dir/corvane.exe")" = "$installed_crc" ]; then
    echo "   refused: nothing fetched, the installed product is unchanged (CRC-32 $installed_crc)"
  fi
  product_started "the installed product still started" || demo_failed=1

  echo "== the same release without the proxy: the service's signed reply"
  stop_service
  start_service "$http_port"
  rm -f "$install_dir/corvane-started.txt"
  : > "$root/ftp.log"
  run_launcher "signed update"
  echo "   fetched over FTP: $(grep '^RETR' "$root/ftp.log" | cut -d' ' -f2 | paste -sd' ' -)"
  if cmp -s "$updates/corvane.exe" "$install_dir/corvane.exe"; then
    echo "   installed the new release, CRC-32 $(crc_of "$install_dir/corvane.exe"), SHA-256 as the signed reply names"
  else
    echo "   !! the signed update was not installed" >&2
    demo_failed=1
  fi
  product_started "the new release started" || demo_failed=1

  # Back to the service and the build demo.sh made.
  stop_service
  service_config=
  start_service "$http_port"
  "$publish" reply "$updates/corvane.exe" > "$publish_dir/update-reply.txt"
  demo_service_public_key=
  configure -DCORVANE_LIBRARY_CRC32="$library_crc"
}
