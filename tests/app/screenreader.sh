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
. "$here/../support/atspi-session.sh"
atspi_session "$0" "$@"
atspi_bus_up
trap 'kill $atspi_bus 2>/dev/null' EXIT
/usr/bin/python3 "$here/screenreader.py" "$1"
