#!/usr/bin/env bash
# Makes the program's images from our own drawings in artwork/: the icon set (three dark-green leaves on
# transparent) under app/icons/, and the page's logo (white emblem and wordmark, 600 x 190, 8-bit grey with
# alpha) as one line of base64 in ui/logo_b64.txt, also written into the page's three logo images when
# ui/index.html exists. The results are committed; run this again only when a drawing changes.
# Needs librsvg2-bin, imagemagick and icnsutils (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
icons=app/icons
mkdir -p "$icons" ui

# PNGs without time stamps or text chunks, so that a rerun gives the same bytes.
clean_png() { convert "$1" -strip -define png:exclude-chunks=date,time,tEXt,zTXt,iTXt "${@:3}" "$2"; }

for size in 16 32 48 128 256 512; do
  rsvg-convert -w "$size" -h "$size" artwork/leaves.svg -o "$work/raw$size.png"
  clean_png "$work/raw$size.png" "$work/leaves$size.png" -define png:color-type=6
done
cp "$work/leaves32.png" "$icons/32x32.png"
cp "$work/leaves128.png" "$icons/128x128.png"
cp "$work/leaves256.png" "$icons/128x128@2x.png"
cp "$work/leaves256.png" "$icons/icon.png"
png2icns "$icons/icon.icns" "$work/leaves16.png" "$work/leaves32.png" "$work/leaves48.png" \
  "$work/leaves128.png" "$work/leaves256.png" "$work/leaves512.png" >/dev/null
convert "$work/leaves16.png" "$work/leaves32.png" "$work/leaves48.png" "$work/leaves256.png" "$icons/icon.ico"

rsvg-convert -w 600 -h 190 artwork/logo.svg -o "$work/logo_raw.png"
clean_png "$work/logo_raw.png" "$work/logo.png" -colorspace Gray -define png:color-type=4 -define png:bit-depth=8
base64 -w 0 "$work/logo.png" >ui/logo_b64.txt

if [ -f ui/index.html ]; then
  python3 - ui/index.html ui/logo_b64.txt <<'PY'
import re, sys
page, logo = sys.argv[1], open(sys.argv[2]).read().strip()
text = open(page, encoding="utf-8").read()
text = re.sub(r"data:image/png;base64,[A-Za-z0-9+/=]*", "data:image/png;base64," + logo, text)
open(page, "w", encoding="utf-8").write(text)
PY
fi
echo "artwork: $icons/ and ui/logo_b64.txt written"
