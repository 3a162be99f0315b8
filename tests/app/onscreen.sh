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
. "$here/../support/atspi-session.sh"
ATSPI_TOOLS="Xvfb openbox xprop xwininfo" atspi_session "$0" "$@"
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d) || exit 1
pids=""
# shellcheck disable=SC2086 # the list of process ids splits on purpose
trap 'kill $pids 2>/dev/null; wait; rm -rf "$work"' EXIT

atspi_bus_up
pids="$pids $atspi_bus"
openbox_up "$work"

cd "$work" || exit 1
XDG_CONFIG_HOME="$work" /usr/bin/python3 "$here/onscreen.py" "$program"
