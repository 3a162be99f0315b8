#!/bin/sh
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# ktrv2-setup in a window manager's frame on a 1280x1024 virtual display, at 100 % and
# enlarged: only a window manager puts the frame (title bar, borders) around the
# window, and only then can its size be checked against the screen. The accessibility
# bus is up so that onscreen.py can see which scroll bars the window shows.
# Skipped (exit code 77) where a tool is missing: scripts/setup.sh installs them.
# Usage: onscreen.sh PROGRAM
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${KTRV2_ON_XVFB:-}" ]; then
  missing=""
  for tool in xvfb-run Xvfb openbox xprop xwininfo xdotool dbus-run-session dbus-send; do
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
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d) || exit 1
pids=""
# shellcheck disable=SC2086 # the list of process ids splits on purpose
trap 'kill $pids 2>/dev/null; wait; rm -rf "$work"' EXIT

/usr/libexec/at-spi-bus-launcher --launch-immediately &
pids="$pids $!"
for _ in $(seq 50); do
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
    variant:boolean:true >/dev/null 2>&1 && break
  sleep 0.1
done
# The window manager's own settings folder is the test's, so a user's is never read.
XDG_CONFIG_HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids="$pids $!"

cd "$work" || exit 1
XDG_CONFIG_HOME="$work" /usr/bin/python3 "$here/onscreen.py" "$program"
