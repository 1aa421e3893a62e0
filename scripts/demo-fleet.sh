# Fleet reports and a staged rollout in the demo (bash scripts/demo.sh --fleet). Sourced by
# demo.sh after its own runs, and run with its variables and functions (configure, start_service,
# stop_service, ...). Eight PCs take turns at the one install folder the demo's launcher is built
# for: each PC's folder, its install id among its files, is moved into place for its start and
# back after it. The launcher is built with fleet reports and with test hooks, so that it journals
# the product's start instead of starting it, and the kit keeps the reports in an SQLite file.
#   1. release 2.0.0.0, published with corvane-publish release and offered to every PC: all take it;
#   2. release 2.1.0.0 offered at 50%: about half the PCs take it (which ones, and how many, their
#      random install ids decide), the others stay on 2.0.0.0;
#   3. release 2.2.0.0, its upload broken (the product cut short, the patches missing), offered
#      at 100%: the PCs it is offered to report that it does not match, and after the third the
#      kit halts the rollout by itself; the PCs after them are offered 2.1.0.0;
#   4. a rollback: 2.0.0.0's files published again as a new release and offered to every PC: all
#      go back to them.

demo_fleet_rollout() {
  local fleet=$root/fleet
  local site=$fleet/site
  local pcs=$fleet/pcs
  local pc_count=8
  rm -rf "$fleet"
  mkdir -p "$site/releases" "$pcs"
  echo "== fleet reports and a staged rollout: $pc_count PCs"
  echo "== building the launcher with fleet reports (and test hooks: it journals the product's start)"
  configure -DCORVANE_LIBRARY_CRC32="$library_crc" -DCORVANE_FLEET=ON -DCORVANE_TEST_HOOKS=ON
  cmake --build "$build" --target corvane_launcher >/dev/null

  # The update FTP server serves the releases as they are uploaded: each release folder is
  # copied into its "updates" folder, the reply kept back until the files are there.
  fleet_publish() {  # fleet_publish VERSION FOLDER [PRODUCT]: a release of the demo library and PRODUCT
    local version=$1 folder=$2 product=${3:-}
    local new=$fleet/new-$folder
    mkdir -p "$new"
    cp "$library" "$new/libmySQL.dll"
    if [ -n "$product" ]; then
      cp "$product" "$new/corvane.exe"
    else
      /usr/bin/python3 tests/platform/pe_version/fixtures/make_minimal_pe.py "$new/corvane.exe" --format pe32 \
        --value FileVersion="$version" --value ProductName="Corvane demo"
      printf 'Corvane demo product %s\n' "$version" >> "$new/corvane.exe"
    fi
    "$publish" release "$new" --site "$site" --name "$folder" --patches 2 | sed 's/^/   /'
    cp -r "$site/releases/$folder" "$publish_dir/updates/$folder"
  }
  fleet_offer() {  # fleet_offer CURRENT PREVIOUS ROLLOUT: the kit's release settings
    cat > "$fleet/service.ini" <<EOF
clock_timezone = "$zone"
clock_date_format = "d/m/Y"
clock_time_format = "H:i:s"
fleet_dsn = "sqlite:$fleet/fleet.sqlite"
releases_dir = "$site/releases"
release_current = "$1"
release_previous = "$2"
rollout = "$3"
EOF
    echo "   the kit offers $1 at $3${2:+, $2 to the others}"
  }
  fleet_starts() {  # fleet_starts LABEL: each PC's start, then what each runs
    local n line
    declare -gA fleet_runs=()
    echo "== $1"
    for n in $(seq 1 $pc_count); do
      rm -rf "$install_dir"
      if [ -d "$pcs/$n" ]; then mv "$pcs/$n" "$install_dir"; fi
      export CORVANE_TEST_JOURNAL=$fleet/journal-$n
      : > "$CORVANE_TEST_JOURNAL"
      run_launcher "PC $n" >/dev/null
      mv "$install_dir" "$pcs/$n"
      local version
      version=$("$publish" version "$pcs/$n/corvane.exe" 2>/dev/null || echo nothing)
      fleet_runs[$version]=$(( ${fleet_runs[$version]:-0} + 1 ))
      line="   PC $n: runs $version"
      grep -q '^message' "$CORVANE_TEST_JOURNAL" && line="$line (the update failure message)"
      echo "$line"
    done
    unset CORVANE_TEST_JOURNAL
    for version in "${!fleet_runs[@]}"; do echo "   $version: ${fleet_runs[$version]} of $pc_count PCs"; done
  }

  stop_service
  service_config=$fleet/service.ini
  echo "== release 2.0.0.0 for every PC"
  fleet_publish 2.0.0.0 2.0.0.0
  fleet_offer 2.0.0.0 "" 100%
  start_service $http_port
  fleet_starts "the first start of each PC"

  echo "== release 2.1.0.0 at 50%"
  fleet_publish 2.1.0.0 2.1.0.0
  fleet_offer 2.1.0.0 2.0.0.0 50%
  fleet_starts "each PC starts again"

  echo "== release 2.2.0.0, its upload broken (the product cut short, the patches missing), at 100%"
  fleet_publish 2.2.0.0 2.2.0.0
  truncate -s 100 "$publish_dir/updates/2.2.0.0/corvane.exe"
  rm -f "$publish_dir/updates/2.2.0.0/"*.zst
  fleet_offer 2.2.0.0 2.1.0.0 100%
  fleet_starts "each PC starts again"
  echo "   the fleet page's rollout: $(curl -s "http://127.0.0.1:$http_port/fleet/" |
    grep -o 'halted since[^<]*' | head -n 1)"

  echo "== a rollback: 2.0.0.0's files as a new release, for every PC"
  fleet_publish 2.0.0.0 2.0.0.0-again "$site/releases/2.0.0.0/corvane.exe"
  fleet_offer 2.0.0.0-again 2.1.0.0 100%
  fleet_starts "each PC starts again"
  echo "   the reports the kit keeps, by release and result:"
  /usr/bin/python3 - "$fleet/fleet.sqlite" <<'EOF_PY' | sed 's/^/     /'
import sqlite3, sys
with sqlite3.connect(sys.argv[1]) as db:
    for to, result, code, count in db.execute(
            "SELECT to_version, result, code, COUNT(*) FROM reports GROUP BY to_version, result, code"
            " ORDER BY to_version, result"):
        print("%-8s %-8s %-6s %d" % (to, result, code, count))
EOF_PY
  echo "   the fleet page: http://127.0.0.1:$http_port/fleet/ (this machine only) while the demo runs"
  stop_service
  service_config=
  rm -rf "$install_dir"
}
