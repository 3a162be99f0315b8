#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the program and starts it; arguments go to the
# program (for example --simulate, or --port COM3=/dev/ttyUSB0).
#
# Only what a user starts is built: the window, ktrv2 and the simulator, not the
# tests, benchmarks and fuzz replays (scripts/test.sh builds those). The build
# shares build/default with scripts/test.sh, so either reuses what the other built.
# With KTRV2_RUN_DRY=1 it prints the build and start commands and runs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/default
targets=(ktrv2-setup ktrv2 ktrv2-sim)
exe=$build/src/app/ktrv2-setup

if [ -n "${KTRV2_RUN_DRY:-}" ]; then
  echo "build: cmake --build $build --target ${targets[*]}"
  echo "start: $exe $*"
  exit 0
fi

bash scripts/setup.sh
# Configured once; later, ninja reconfigures by itself when a CMake file changes.
if [ ! -f "$build/build.ninja" ]; then
  echo "Building the window, ktrv2 and the simulator in $build: the first build takes a few minutes." >&2
  cmake --preset default >/dev/null
else
  pending=$(ninja -C "$build" -n "${targets[@]}" 2>/dev/null || true)
  case $pending in
    *$'\n['*) echo "Building what changed since the last run in $build." >&2 ;;
  esac
fi
# Ninja shows its progress ([12/84] ...) as it goes; on a terminal on one line.
cmake --build "$build" --target "${targets[@]}" >&2

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting on a virtual one (xvfb-run)." >&2
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$exe" "$@"
fi
exec "$exe" "$@"
