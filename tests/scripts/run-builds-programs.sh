#!/bin/sh
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# run.sh builds what it starts, the window, ktrv2 and the simulator, and none of the
# tests, benchmarks and fuzz replays: every step that building its targets takes
# from an empty build folder is listed by ninja and checked.
# Usage: run-builds-programs.sh SOURCE_DIR BUILD_DIR NINJA
set -eu
src=$1 build=$2 ninja=$3
plan=$(KTRV2_RUN_DRY=1 bash "$src/scripts/run.sh" --help)
targets=$(printf '%s\n' "$plan" | sed -n 's/^build: cmake --build [^ ]* --target //p')
if [ -z "$targets" ]; then
  printf 'run.sh names no targets to build:\n%s\n' "$plan"
  exit 1
fi
printf '%s\n' "$plan" | grep -qx 'start: build/default/src/app/ktrv2-setup --help' ||
  { printf 'run.sh does not start the window with its arguments:\n%s\n' "$plan"; exit 1; }

# shellcheck disable=SC2086 # one word per target
steps=$("$ninja" -C "$build" -t commands $targets)
status=0
for program in src/app/ktrv2-setup src/cli/ktrv2 simulator/ktrv2-sim; do
  printf '%s\n' "$steps" | grep -q -- "-o $program " ||
    { echo "not built: $program"; status=1; }
done
extra=$(printf '%s\n' "$steps" | grep -oE -- '-o (tests|bench|fuzz)/[^ ]*' | sort -u || true)
if [ -n "$extra" ]; then
  echo "built besides the programs:"
  printf '%s\n' "$extra"
  status=1
fi
echo "$(printf '%s\n' "$steps" | wc -l) steps of $("$ninja" -C "$build" -t commands | wc -l) build: $targets"
exit $status
