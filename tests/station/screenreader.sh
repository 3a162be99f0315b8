#!/bin/sh
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# ktrv2-station as a screen reader meets it, in the session the main window's test
# uses (tests/support/atspi-session.sh): screenreader.py runs two simulated devices
# through the window with real keys and reads what the window tells.
# Skipped (exit code 77) where a tool is missing: scripts/setup.sh installs them.
# Usage: screenreader.sh STATION SIMULATOR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/atspi-session.sh"
atspi_session "$0" "$@"
atspi_bus_up
trap 'kill $atspi_bus 2>/dev/null' EXIT
/usr/bin/python3 "$here/screenreader.py" "$1" "$2"
