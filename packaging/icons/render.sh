#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the checked-in PNG icons from the SVG drawings (Debian package
# librsvg2-bin), the window's sizes again as plain RGBA pixels for the program
# itself (package imagemagick), and the Windows icon that the .exe files carry
# (package icoutils: the small sizes as 32-bit bitmaps, 256 pixels as PNG, as
# Windows expects); run it after changing a drawing. 16 pixels has a drawing of
# its own.
set -euo pipefail
cd "$(dirname "$0")"
rsvg-convert -w 16 -h 16 org.ktrv2.setup-small.svg -o org.ktrv2.setup-16.png
for size in 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" org.ktrv2.setup.svg -o "org.ktrv2.setup-$size.png"
done
for size in 16 24 32 48 64; do
  convert "org.ktrv2.setup-$size.png" -depth 8 "RGBA:org.ktrv2.setup-$size.rgba"
done
icotool -c -o org.ktrv2.setup.ico org.ktrv2.setup-16.png org.ktrv2.setup-24.png \
  org.ktrv2.setup-32.png org.ktrv2.setup-48.png org.ktrv2.setup-64.png -r org.ktrv2.setup-256.png
