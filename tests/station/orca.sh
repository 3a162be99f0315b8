#!/bin/sh
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# What the screen reader Orca says while ktrv2-station runs a unit, in the session and
# with the speech file the main window's Orca test uses (tests/support/atspi-session.sh).
# Skipped (exit code 77) where a tool is missing: scripts/setup.sh installs them.
# Usage: orca.sh STATION SIMULATOR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/atspi-session.sh"
ATSPI_TOOLS="orca speech-dispatcher" ATSPI_MODULES=speechd atspi_session "$0" "$@"
work=$(mktemp -d) || exit 1
pids=""
# shellcheck disable=SC2086 # the list of process ids splits on purpose
# Orca may not end on SIGTERM while it waits for the bus that has gone.
trap 'kill $pids 2>/dev/null; sleep 1; kill -9 $pids 2>/dev/null; wait; rm -rf "$work"' EXIT
atspi_bus_up
pids="$pids $atspi_bus"
orca_up "$work"
/usr/bin/python3 "$here/orca.py" "$1" "$2" "$work"
status=$?
[ $status -eq 0 ] || tail -n 20 "$work/orca.log"
exit $status
