#!/bin/sh
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# with-simulator.sh SIM LINK COMMAND...
# Runs COMMAND while the simulated device SIM serves at the symbolic link LINK.
set -u
sim=$1 link=$2
shift 2
"$sim" --link "$link" >"$link.log" 2>&1 </dev/null &
pid=$!
tries=0
while [ ! -e "$link" ] && [ $tries -lt 100 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
if [ ! -e "$link" ]; then
  echo "with-simulator: the simulated device did not start:" >&2
  cat "$link.log" >&2
  kill "$pid" 2>/dev/null
  exit 1
fi
"$@"
status=$?
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $status
