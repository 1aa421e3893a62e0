#!/usr/bin/env bash
# Draws the splash picture shown in the launcher window: a colour baseline JFIF JPEG of
# 560 x 420 pixels. The window shows only its top-left 521 x 273 pixels and writes the
# waiting notice in dark letters at its lower right (408..516, 248..273 within the picture),
# so the logo sits in the upper left and that corner stays light.
# Needs ImageMagick (convert) and the DejaVu fonts. Usage: make-splash.sh [output.jpg]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/splash.jpg}

convert -size 560x420 gradient:'#1f4e79-#9fc2e2' \
  -fill '#dbe9f6' -draw 'rectangle 0,230 559,419' \
  -fill '#f4a000' -draw 'circle 84,112 84,60' \
  -fill '#1f4e79' -draw 'polygon 60,96 118,80 100,112 126,140 66,128' \
  -fill white -font DejaVu-Sans-Bold -pointsize 64 -annotate +156+136 'Corvane' \
  -fill '#dbe9f6' -font DejaVu-Sans -pointsize 20 -annotate +160+172 'Sistema de gestão' \
  -fill '#1f4e79' -draw 'rectangle 24,200 496,204' \
  -strip -interlace none -sampling-factor 2x2 -quality 90 \
  -colorspace sRGB -type TrueColor "jpeg:$out"
