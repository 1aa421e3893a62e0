#!/usr/bin/env bash
# The launcher's whole job end to end, on loopback only:
#   1. builds a launcher configured for 127.0.0.1 (web service on 18080, FTP on 18021) that
#      installs into build-demo/demo-root/corvane, and a small Windows demo product;
#   2. publishes the product and a demo client library to a pyftpdlib server and the reference
#      update service (PHP's built-in server);
#   3. runs the launcher in a window (on $DISPLAY, or under Xvfb with a screenshot): the splash
#      shows, the product is fetched, verified, installed and started through Wine, and
#      the demo shows what the product noted when it ran;
#   4. runs it again: the product is current and nothing is fetched.
#   5. publishes a new release of the product with the patch from the installed one
#      (corvane-publish delta): the launcher, built with delta updates on, fetches the patch
#      instead of the product and installs the result.
# The launcher runs without the right to set the clock, and the clock service answers the exact
# current time, so the machine's clock is never touched.
# With --signed, the demo goes on with signed updates (scripts/demo-signed.sh); with
# --authenticated, with the service's signed replies (scripts/demo-authenticated.sh); with
# --fleet, with fleet reports and a staged rollout over eight PCs (scripts/demo-fleet.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

signed=0
authenticated=0
fleet=0
for argument in "$@"; do
  case $argument in
    --signed) signed=1 ;;
    --authenticated) authenticated=1 ;;
    --fleet) fleet=1 ;;
    *) echo "usage: scripts/demo.sh [--signed] [--authenticated] [--fleet]" >&2; exit 2 ;;
  esac
done
demo_public_key=
demo_service_public_key=

http_port=18080
ftp_port=18021
run_limit=60

if [ "$(id -u)" = 0 ]; then
  bash scripts/install-deps.sh
else
  echo "== not root: skipping package installation (run scripts/install-deps.sh as root if a build step fails)"
fi

build=$here/build-demo
root=$build/demo-root
install_dir=$root/corvane
settings=$root/ftp.conf
publish_dir=$root/published
mkdir -p "$root" "$publish_dir/updates"

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# -- the FTP password setting: owner-only, as the launcher demands --------------------------
umask 077
printf 'password=dm%06d\n' $((RANDOM * 7 % 1000000)) > "$settings"
chmod 600 "$settings"
umask 022

# -- what gets published ----------------------------------------------------------------------
library=$publish_dir/updates/libmySQL.dll
{
  printf 'Corvane demo client library\n'
  for i in $(seq 1 2000); do printf 'block %04d of the demo library, standing in for the MySQL client\n' "$i"; done
} > "$library"
# The product is a Windows program: the launcher starts it through Wine, with the loader that
# runs programs on this machine (the 64-bit one where the kernel runs no 32-bit code), found
# first on PATH, in a prefix of the demo's own made before the first run.
read -r wine_arch wine_loader < <(bash scripts/wine-loader.sh --bin "$build/wine-bin")
export PATH=$build/wine-bin:$PATH WINEPREFIX=$build/wine-prefix WINEDEBUG=-all
echo "== preparing the Wine prefix $WINEPREFIX"
"$wine_loader" wineboot -i >/dev/null 2>&1

# -- the launcher -------------------------------------------------------------------------------
configure() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCHMARKS=OFF -DCORVANE_TEST_HOOKS=OFF -DCORVANE_DEMO=ON \
    -DCORVANE_SERVICE_HOST=127.0.0.1 -DCORVANE_SERVICE_PORT=$http_port \
    -DCORVANE_FTP_HOST=127.0.0.1 -DCORVANE_FTP_PORT=$ftp_port \
    -DCORVANE_INSTALL_DIR="$install_dir" -DCORVANE_SETTINGS_FILE="$settings" \
    -DCORVANE_UPDATE_PUBLIC_KEY="$demo_public_key" -DCORVANE_SERVICE_PUBLIC_KEY="$demo_service_public_key" \
    -DCORVANE_DELTA_UPDATES=ON "$@" >/dev/null
}
echo "== building corvane-publish"
configure
cmake --build "$build" --target corvane-publish
echo "== building the demo product (mingw, $wine_arch)"
cmake --build "$build" --target corvane_test_product
cp "$build/testbed/product/corvane.exe" "$publish_dir/updates/corvane.exe"
publish=$build/tools/corvane-publish
library_crc=$("$publish" crc32 "$library" | sed -n 's/^CORVANE_LIBRARY_CRC32=//p')
echo "== library CRC-32 $library_crc; building the launcher with it"
configure -DCORVANE_LIBRARY_CRC32="$library_crc"
cmake --build "$build" --target corvane_launcher
launcher=$(find "$build/app" -maxdepth 1 -type f -perm -u+x -name 'Atualizador*' | head -n 1)
[ -n "$launcher" ] || launcher=$build/app/$(sed -n 's/^CORVANE_LAUNCHER_NAME:STRING=//p' "$build/CMakeCache.txt")

"$publish" reply "$publish_dir/updates/corvane.exe" > "$publish_dir/update-reply.txt"
echo "== published reply: $(tr -d '\r\n' < "$publish_dir/update-reply.txt")"

# -- the clock service answers the machine's own local time, in the machine's zone ------------
zone=${TZ:-}
zone=${zone#:}
if [ -z "$zone" ] || [ ! -e "/usr/share/zoneinfo/$zone" ]; then
  zone=$(readlink -f /etc/localtime 2>/dev/null | sed -n 's|.*/zoneinfo/||p')
fi
[ -n "$zone" ] && [ -e "/usr/share/zoneinfo/$zone" ] || zone=UTC
cat > "$root/service.ini" <<EOF
update_reply_file = "$publish_dir/update-reply.txt"
clock_timezone = "$zone"
clock_date_format = "d/m/Y"
clock_time_format = "H:i:s"
EOF

wait_for_port() {
  local port=$1 tries=100
  until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || { echo "nothing listens on 127.0.0.1:$port" >&2; exit 1; }
    sleep 0.1
  done
}

# The Linux end-to-end tests use the same ports: wait for any run of them to finish.
exec 9>"${TMPDIR:-/tmp}/corvane-e2e-ports-$http_port.lock"
flock 9
echo "== starting the update web service (127.0.0.1:$http_port) and the FTP server (127.0.0.1:$ftp_port)"
# start_service PORT: the reference service on that port, with the settings $root/service.ini
# (or the file $service_config names), its log in $root/http.log; its process is $service_pid.
start_service() {
  CORVANE_SERVICE_CONFIG=${service_config:-$root/service.ini} php -S 127.0.0.1:$1 -t server/public >> "$root/http.log" 2>&1 9>&- &
  service_pid=$!
  pids+=($service_pid)
  wait_for_port "$1"
}
stop_service() {
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
}
: > "$root/http.log"
start_service $http_port
: > "$root/ftp.log"
/usr/bin/python3 testbed/ftp_server.py --port $ftp_port --root "$publish_dir" --settings "$settings" \
  --log "$root/ftp.log" > "$root/ftp.out" 2>&1 9>&- &
pids+=($!)
until grep -q ready "$root/ftp.out"; do sleep 0.1; done

# -- a display --------------------------------------------------------------------------------
screenshot=
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 70 99); do [ -e "/tmp/.X$n-lock" ] || { display_number=$n; break; }; done
  Xvfb ":$display_number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 9>&- &
  pids+=($!)
  export DISPLAY=":$display_number"
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display_number" ] && break; sleep 0.05; done
  screenshot=$build/demo-screenshot.png
  echo "== no display: running under Xvfb $DISPLAY"
fi

run_launcher() {
  local label=$1
  echo "== $label: starting the launcher (the splash shows for 3 s)"
  export TZ=$zone LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8
  if [ "$(id -u)" = 0 ]; then
    capsh --drop=cap_sys_time -- -c "exec timeout $run_limit '$launcher'" 9>&- &
  else
    timeout $run_limit "$launcher" 9>&- &
  fi
  local pid=$!
  if [ -n "$screenshot" ] && [ "$label" = "first run" ]; then
    sleep 1.5
    import -window root "$screenshot" 2>/dev/null && echo "== screenshot of the splash: $screenshot"
  fi
  local status=0
  wait $pid || status=$?
  [ $status = 124 ] && echo "!! the launcher did not end within $run_limit s" >&2
  return 0
}

crc_of() { "$publish" crc32 "$1" | head -n 1 | cut -d' ' -f1; }

# product_started WHAT: waits up to 30 s for the note the product writes when it runs and shows
# it after WHAT; fails when none came.
product_started() {
  for _ in $(seq 300); do [ -f "$install_dir/corvane-started.txt" ] && break; sleep 0.1; done
  if [ -f "$install_dir/corvane-started.txt" ]; then
    echo "   $1: $(tr -d '\r' < "$install_dir/corvane-started.txt")"
  else
    echo "   !! the launcher was to start the product through Wine, but it did not report within 30 s" >&2
    return 1
  fi
}

# run_to_failure_message LABEL PICTURE: run_launcher for a run that ends in the failure
# message. Under Xvfb nobody clicks, so once the message shows, a picture of the screen goes to
# PICTURE and the message is closed; on a display of the user's, the user closes it.
run_to_failure_message() {
  local closer=
  if [ -n "$screenshot" ]; then
    cmake --build "$build" --target corvane_xclose >/dev/null
    local xclose=$build/testbed/corvane_xclose
    (
      if "$xclose" --wait Atualizador 30000 9>&-; then
        import -window root "$2" 2>/dev/null && echo "   screenshot of the message: $2"
        "$xclose" Atualizador 5000 9>&-
      fi
    ) 9>&- &
    closer=$!
  else
    echo "   the launcher shows its failure message: close it to go on"
  fi
  run_launcher "$1"
  [ -z "$closer" ] || wait "$closer" || true
}

rm -rf "$install_dir"
run_launcher "first run"
fetched=$(grep -c '^RETR' "$root/ftp.log" || true)
echo "   files fetched over FTP: $fetched ($(grep '^RETR' "$root/ftp.log" | cut -d' ' -f2 | paste -sd' ' -))"
for name in libmySQL.dll corvane.exe; do
  if [ -f "$install_dir/$name" ]; then
    echo "   installed $install_dir/$name, CRC-32 $(crc_of "$install_dir/$name")" \
         "(published $(crc_of "$publish_dir/updates/$name"))"
  else
    echo "   !! $install_dir/$name was not installed" >&2
    demo_failed=1
  fi
done
product_started "the product ran" || demo_failed=1

: > "$root/ftp.log"
run_launcher "second run"
if grep -q . "$root/ftp.log"; then
  echo "   !! the second run talked to the FTP server:" >&2
  demo_failed=1
  cat "$root/ftp.log" >&2
else
  echo "   the product is current: no FTP connection, nothing fetched"
fi

# -- a new release, published with the patch from the installed one ----------------------------
echo "== a new release of the product, published with its patch"
previous=$root/previous-corvane.exe
cp "$publish_dir/updates/corvane.exe" "$previous"
# The same program with a note after its image, standing in for a rebuild that changed a little.
printf 'Corvane demo: the release after %s\n' "$(crc_of "$previous")" >> "$publish_dir/updates/corvane.exe"
patch_name=$("$publish" delta "$previous" "$publish_dir/updates/corvane.exe")
"$publish" delta-check "$previous" "$publish_dir/updates/$patch_name" "$publish_dir/updates/corvane.exe" |
  sed 's/^/   /'
"$publish" reply "$publish_dir/updates/corvane.exe" > "$publish_dir/update-reply.txt"
echo "   published $patch_name: $(stat -c %s "$publish_dir/updates/$patch_name") bytes in place of" \
     "$(stat -c %s "$publish_dir/updates/corvane.exe"); reply $(tr -d '\r\n' < "$publish_dir/update-reply.txt")"
# The version text stays that of the installed copy: without the staged copy the launcher takes
# the product for out of date.
rm -f "$install_dir/temp/corvane.exe"
: > "$root/ftp.log"
run_launcher "delta update"
echo "   fetched over FTP: $(grep '^RETR' "$root/ftp.log" | cut -d' ' -f2 | paste -sd' ' -)" \
     "(no patch is published for the library, so it is fetched whole)"
if grep -qx "RETR $patch_name" "$root/ftp.log" && ! grep -qx 'RETR corvane.exe' "$root/ftp.log" &&
   cmp -s "$publish_dir/updates/corvane.exe" "$install_dir/corvane.exe"; then
  echo "   installed the new release from its patch, CRC-32 $(crc_of "$install_dir/corvane.exe")"
else
  echo "   !! the new release was not installed from its patch" >&2
  demo_failed=1
fi

if [ $signed = 1 ]; then
  . scripts/demo-signed.sh
  demo_signed_update
fi
if [ $authenticated = 1 ]; then
  . scripts/demo-authenticated.sh
  demo_authenticated_service
fi
if [ $fleet = 1 ]; then
  . scripts/demo-fleet.sh
  demo_fleet_rollout
fi
echo "== done; the servers stop now"
WINEPREFIX=$build/wine-prefix wineserver -k 2>/dev/null || true
exit ${demo_failed:-0}
