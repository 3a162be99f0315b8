#!/bin/sh
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# ktrv2-setup read as a screen reader reads it: on a virtual display, with a D-Bus
# session of its own and the AT-SPI accessibility bus switched on as a desktop with a
# screen reader has it; screenreader.py walks the tree and drives the keys.
# Skipped (exit code 77) where a tool is missing: scripts/setup.sh installs them.
# Usage: screenreader.sh PROGRAM
set -u
here=$(dirname "$0")
if [ -z "${KTRV2_ON_XVFB:-}" ]; then
  missing=""
  for tool in xvfb-run xdotool dbus-run-session dbus-send; do
    command -v "$tool" >/dev/null || missing="$missing $tool"
  done
  [ -x /usr/libexec/at-spi-bus-launcher ] || missing="$missing at-spi2-core"
  /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing="$missing python3-pyatspi"
  if [ -n "$missing" ]; then
    echo "skipped: needs$missing (scripts/setup.sh installs them)"
    exit 77
  fi
  KTRV2_ON_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" \
    dbus-run-session -- sh "$0" "$@"
fi
/usr/libexec/at-spi-bus-launcher --launch-immediately &
launcher=$!
trap 'kill $launcher 2>/dev/null' EXIT
# What a desktop sets when a screen reader runs; Qt asks the bus for it at start.
for _ in $(seq 50); do
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
    variant:boolean:true >/dev/null 2>&1 && break
  sleep 0.1
done
/usr/bin/python3 "$here/screenreader.py" "$1"
