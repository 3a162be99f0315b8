#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the flood and kill-during-save tests at scale and prints their figures; with
# a fuzz build (cmake --preset fuzz), also fuzzes each target for a while.
#   scripts/endurance.sh [FLOOD_SECONDS [KILL_ROUNDS [FUZZ_SECONDS]]]
# Defaults: 30-second floods of each kind, 200 kills of each kind, 60 s per fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
flood_seconds=${1:-30}
kill_rounds=${2:-200}
fuzz_seconds=${3:-60}
export QT_QPA_PLATFORM=offscreen

build=build/default
if [ ! -x "$build/tests/serial/flood_tests" ] || [ ! -x "$build/tests/programs/killsave_tests" ]; then
  cmake --preset default >/dev/null
  cmake --build "$build" --target flood_tests killsave_tests
fi

status=0
echo "== floods, $flood_seconds s each (every stored record must have been sent in one piece)"
KTRV2_FLOOD_SECONDS=$flood_seconds "$build/tests/serial/flood_tests" | grep -E '^flood|FAILED|PASSED' || status=1
echo "== rapid floods without pauses, $flood_seconds s each (the figures show how timers keep their turn)"
KTRV2_FLOOD_NONSTOP=1 KTRV2_FLOOD_SECONDS=$flood_seconds "$build/tests/serial/flood_tests" |
  grep -E '^flood|FAILED|PASSED' || status=1
echo "== $kill_rounds kills during saves of each kind"
KTRV2_KILL_ROUNDS=$kill_rounds "$build/tests/programs/killsave_tests" | grep -E 'save:|FAILED|PASSED' || status=1

if [ -d build/fuzz/fuzz ]; then
  for target in receiver_fuzz number_fuzz settingsload_fuzz; do
    [ -x "build/fuzz/fuzz/$target" ] || continue
    echo "== fuzzing $target for $fuzz_seconds s"
    work=$(mktemp -d)
    mkdir -p build/fuzz/findings
    cp fuzz/corpus/$target/* "$work/"
    if ! "build/fuzz/fuzz/$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
        -artifact_prefix=build/fuzz/findings/ "$work" >"$work.log" 2>&1; then
      status=1
      echo "FINDING: the input is in build/fuzz/findings/"
    fi
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb|check failed|^SUMMARY' "$work.log" || true
    rm -f "$work.log"
    rm -rf "$work"
  done
fi
exit $status
