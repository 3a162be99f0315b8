#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the program and starts it; arguments go to the
# program (for example --simulate, or --port COM3=/dev/ttyUSB0).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh default >/dev/null
exe=build/default/src/app/ktrv2-setup
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting on a virtual one (xvfb-run)." >&2
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$exe" "$@"
fi
exec "$exe" "$@"
