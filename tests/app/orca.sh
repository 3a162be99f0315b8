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
if [ -z "${KTRV2_ON_XVFB:-}" ]; then
  missing=""
  for tool in xvfb-run xdotool dbus-run-session dbus-send orca speech-dispatcher; do
    command -v "$tool" >/dev/null || missing="$missing $tool"
  done
  [ -x /usr/libexec/at-spi-bus-launcher ] || missing="$missing at-spi2-core"
  /usr/bin/python3 -c 'import pyatspi, speechd' 2>/dev/null ||
    missing="$missing python3-pyatspi python3-speechd"
  if [ -n "$missing" ]; then
    echo "skipped: needs$missing (scripts/setup.sh installs them)"
    exit 77
  fi
  KTRV2_ON_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" \
    dbus-run-session -- sh "$0" "$@"
fi
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d) || exit 1
pids=""
# shellcheck disable=SC2086 # the list of process ids splits on purpose
# Orca may not end on SIGTERM while it waits for the bus that has gone.
trap 'kill $pids 2>/dev/null; sleep 1; kill -9 $pids 2>/dev/null; wait; rm -rf "$work"' EXIT

mkdir -p "$work/speechd/modules" "$work/orca" "$work/run"
cat >"$work/speechd/speechd.conf" <<EOF
AudioOutputMethod "alsa"
AudioALSADevice "null"
AddModule "file" "sd_generic" "file.conf"
DefaultModule file
LanguageDefaultModule "en" "file"
EOF
# Each text as one line; the module strips the markup speech-dispatcher adds.
cat >"$work/speechd/modules/file.conf" <<EOF
GenericExecuteSynth "printf '%s\\\\n' \'\$DATA\' >> $work/spoken.txt"
AddVoice "en" "MALE1" "file"
EOF
: >"$work/spoken.txt"
export SPEECHD_ADDRESS="unix_socket:$work/speechd.sock"
speech-dispatcher -s -t 0 -l 1 -c unix_socket -S "$work/speechd.sock" -C "$work/speechd" \
  -L "$work" -P "$work/speechd.pid" 2>/dev/null &
pids="$pids $!"

/usr/libexec/at-spi-bus-launcher --launch-immediately &
pids="$pids $!"
# What a desktop sets when a screen reader runs; Qt asks the bus for it at start.
for _ in $(seq 50); do
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
    variant:boolean:true >/dev/null 2>&1 && break
  sleep 0.1
done

# Orca gives up when starting takes more than 10 s, as it may on a busy machine
# without a display of its own.
cat >"$work/orca/orca-customizations.py" <<EOF
import orca.settings
orca.settings.timeoutTime = 90
EOF
/usr/bin/orca -u "$work/orca" >"$work/orca.log" 2>&1 &
pids="$pids $!"

# Under a window manager where there is one: it, not the program alone, decides which
# window is active when the file dialog closes.
if command -v openbox >/dev/null; then
  XDG_CONFIG_HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 &
  pids="$pids $!"
fi

cd "$work/run" || exit 1
SPOKEN="$work/spoken.txt" /usr/bin/python3 "$here/orca.py" "$program"
status=$?
[ $status -eq 0 ] || tail -n 20 "$work/orca.log"
exit $status
