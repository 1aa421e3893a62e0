#!/usr/bin/env bash
# Draws the application icon MAINICON: one 32 x 32 image in 16 colours (4 bits per pixel).
# Needs ImageMagick (convert). Usage: make-icon.sh [output.ico]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/corvane.ico}

convert -size 32x32 xc:'#000080' \
  -fill '#ffff00' -draw 'circle 16,16 16,2' \
  -fill '#000080' -draw 'polygon 7,13 24,8 19,16 26,24 9,21' \
  -colors 16 -type Palette -depth 4 -compress None "ico:$out"
