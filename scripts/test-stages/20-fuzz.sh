#!/usr/bin/env bash
# Fuzz stage: every target's seed corpus replayed, then a fixed-seed, bounded run of each.
set -euo pipefail
exec bash "$(dirname "$0")/../fuzz.sh" --gate
