#!/usr/bin/env bash
# Renders the checked-in PNG icons from the SVG drawings (Debian package
# librsvg2-bin), and the window's sizes again as plain RGBA pixels for the program
# itself (package imagemagick); run it after changing a drawing. 16 pixels has a
# drawing of its own.
set -euo pipefail
cd "$(dirname "$0")"
rsvg-convert -w 16 -h 16 org.ktrv2.setup-small.svg -o org.ktrv2.setup-16.png
for size in 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" org.ktrv2.setup.svg -o "org.ktrv2.setup-$size.png"
done
for size in 16 24 32 48 64; do
  convert "org.ktrv2.setup-$size.png" -depth 8 "RGBA:org.ktrv2.setup-$size.rgba"
done
