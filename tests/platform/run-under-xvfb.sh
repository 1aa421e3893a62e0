#!/usr/bin/env bash
# Runs a command on a private Xvfb display (the first free one, chosen by Xvfb itself), then
# stops that server. Usage: run-under-xvfb.sh [--screenshot-png PPM PNG] command [args...]
# With --screenshot-png, a PPM screenshot the command left at PPM is converted to PNG.
set -euo pipefail

ppm= png=
if [ "${1:-}" = --screenshot-png ]; then
  ppm=$2 png=$3
  shift 3
fi

workdir=$(mktemp -d /tmp/corvane-xvfb.XXXXXX)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$workdir"
}
trap cleanup EXIT

# Xvfb writes the display number it took to the pipe once it accepts clients.
mkfifo "$workdir/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!
display=
if ! read -r -t 20 display <"$workdir/display" || [ -z "$display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$workdir/xvfb.log" >&2
  exit 1
fi

# Bounded here as well, so that this script outlives a hung command and stops its server.
status=0
DISPLAY=":$display" XAUTHORITY=/dev/null timeout --kill-after=5 "${CORVANE_XVFB_COMMAND_TIMEOUT:-100}" "$@" || status=$?
if [ -n "$ppm" ] && [ -s "$ppm" ] && command -v convert >/dev/null; then
  convert "$ppm" "$png" && echo "screenshot: $png"
fi
exit "$status"
