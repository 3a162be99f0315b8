#!/bin/sh
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# What the screen reader Orca says of ktrv2-setup: on a virtual display, with a D-Bus
# session and an accessibility bus of its own; speech-dispatcher, on the ALSA "null"
# device, writes each text Orca speaks as a line of a file through its generic module;
# orca.py drives the window with real keys and reads that file. Openbox manages the
# windows where it is installed.
# Skipped (exit code 77) where a tool is missing: scripts/setup.sh installs them.
# Usage: orca.sh PROGRAM
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/atspi-session.sh"
ATSPI_TOOLS="orca speech-dispatcher" ATSPI_MODULES=speechd atspi_session "$0" "$@"
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d) || exit 1
pids=""
# shellcheck disable=SC2086 # the list of process ids splits on purpose
# Orca may not end on SIGTERM while it waits for the bus that has gone.
trap 'kill $pids 2>/dev/null; sleep 1; kill -9 $pids 2>/dev/null; wait; rm -rf "$work"' EXIT

mkdir -p "$work/run"
atspi_bus_up
pids="$pids $atspi_bus"
orca_up "$work"

# Under a window manager where there is one: it, not the program alone, decides which
# window is active when the file dialog closes.
command -v openbox >/dev/null && openbox_up "$work"

cd "$work/run" || exit 1
/usr/bin/python3 "$here/orca.py" "$program"
status=$?
[ $status -eq 0 ] || tail -n 20 "$work/orca.log"
exit $status
