#!/bin/sh
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# ktrv2-setup given a trace file it cannot write, on a virtual display: the error box
# names the file over the window, Return closes it, and the program runs on without a
# trace until it is ended (here by SIGTERM). An end of its own fails the test.
# Usage: trace-unwritable.sh PROGRAM TRACE-FILE
# TRACE-FILE is taken inside a temporary folder of the script's own, so that a
# program that wrongly writes it changes nothing else on the machine.
set -u
if [ -z "${KTRV2_ON_XVFB:-}" ]; then
  if ! command -v xvfb-run >/dev/null || ! command -v xdotool >/dev/null; then
    echo "needs xvfb-run and xdotool (scripts/setup.sh installs them)"
    exit 77
  fi
  KTRV2_ON_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" sh "$0" "$@"
fi
program=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
trace=$dir/$2
QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$dir/config" DBUS_SESSION_BUS_ADDRESS=disabled: \
  "$program" --trace="$trace" 2>"$dir/err" >/dev/null &
pid=$!

# Prints the first shown window whose name matches, once there is one; fails once the
# program has ended.
shown() {
  while :; do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    if [ -n "$w" ]; then
      echo "$w"
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      echo "ended with exit code $? before \"$1\" showed:" >&2
      cat "$dir/err" >&2
      return 1
    fi
    sleep 0.1
  done
}

shown '^KT-RV2 4-Channel' >/dev/null || exit 1
box=$(shown '^ktrv2-setup$') || exit 1 # the error box: the application's name as caption
grep -F "cannot write the trace file $trace" "$dir/err" || { cat "$dir/err"; exit 1; }
xdotool windowfocus --sync "$box" key Return
while [ -n "$(xdotool search --onlyvisible --name '^ktrv2-setup$' 2>/dev/null)" ]; do
  sleep 0.1
done
shown '^KT-RV2 4-Channel' >/dev/null || exit 1 # the window is still there
kill -TERM "$pid"
wait "$pid"
code=$?
echo "exit code $code (143: ended by SIGTERM)"
[ "$code" -eq 143 ]
