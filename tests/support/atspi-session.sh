# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the screen-reader tests: a virtual display with a D-Bus session of the
# test's own, and the AT-SPI accessibility bus switched on as a desktop with a screen
# reader has it.
#
#   atspi_session "$0" "$@"   re-runs the calling script under xvfb-run and
#                             dbus-run-session; exits 77 ("skipped") naming what is
#                             missing. ATSPI_TOOLS and ATSPI_MODULES name further
#                             commands and Python modules the script needs.
#   atspi_bus_up              starts the accessibility bus; its process id is in
#                             $atspi_bus for the caller's clean-up.

atspi_session() {
  [ -n "${KTRV2_ON_XVFB:-}" ] && return 0
  missing=""
  for tool in xvfb-run xdotool dbus-run-session dbus-send ${ATSPI_TOOLS:-}; do
    command -v "$tool" >/dev/null || missing="$missing $tool"
  done
  [ -x /usr/libexec/at-spi-bus-launcher ] || missing="$missing at-spi2-core"
  for module in pyatspi ${ATSPI_MODULES:-}; do
    /usr/bin/python3 -c "import $module" 2>/dev/null || missing="$missing python3-$module"
  done
  if [ -n "$missing" ]; then
    echo "skipped: needs$missing (scripts/setup.sh installs them)"
    exit 77
  fi
  KTRV2_ON_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" \
    dbus-run-session -- sh "$@"
}

atspi_bus_up() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately &
  atspi_bus=$!
  # What a desktop sets when a screen reader runs; Qt asks the bus for it at start.
  for _ in $(seq 50); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
      org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
      variant:boolean:true >/dev/null 2>&1 && break
    sleep 0.1
  done
}

# openbox_up WORK: the window manager, with WORK as its settings folder so that a
# user's is never read; its process id is added to $pids, its log is WORK/openbox.log.
openbox_up() {
  XDG_CONFIG_HOME="$1" openbox --sm-disable >"$1/openbox.log" 2>&1 &
  pids="${pids:-} $!"
}

# orca_up WORK: Orca on the accessibility bus (after atspi_bus_up), speaking through
# speech-dispatcher on the ALSA "null" device, whose generic module writes each text
# as a line of WORK/spoken.txt; the scripts read it through SPOKEN (exported). The
# process ids are added to $pids for the caller's clean-up; Orca's log is WORK/orca.log.
orca_up() {
  mkdir -p "$1/speechd/modules" "$1/orca"
  cat >"$1/speechd/speechd.conf" <<EOF
AudioOutputMethod "alsa"
AudioALSADevice "null"
AddModule "file" "sd_generic" "file.conf"
DefaultModule file
LanguageDefaultModule "en" "file"
EOF
  # Each text as one line; the module strips the markup speech-dispatcher adds.
  cat >"$1/speechd/modules/file.conf" <<EOF
GenericExecuteSynth "printf '%s\\\\n' \'\$DATA\' >> $1/spoken.txt"
AddVoice "en" "MALE1" "file"
EOF
  : >"$1/spoken.txt"
  export SPOKEN="$1/spoken.txt"
  export SPEECHD_ADDRESS="unix_socket:$1/speechd.sock"
  speech-dispatcher -s -t 0 -l 1 -c unix_socket -S "$1/speechd.sock" -C "$1/speechd" \
    -L "$1" -P "$1/speechd.pid" 2>/dev/null &
  pids="${pids:-} $!"
  # Orca gives up when starting takes more than 10 s, as it may on a busy machine
  # without a display of its own.
  cat >"$1/orca/orca-customizations.py" <<EOF
import orca.settings
orca.settings.timeoutTime = 90
EOF
  # Orca refuses to start while another Orca of the same user runs, in whatever
  # session: another build's test on this machine is waited for.
  for _ in $(seq 300); do
    pgrep -u "$(id -u)" -x orca >/dev/null || break
    sleep 0.5
  done
  if pgrep -u "$(id -u)" -x orca >/dev/null; then
    echo "skipped: another Orca of this user still runs after 150 s"
    exit 77
  fi
  /usr/bin/orca -u "$1/orca" >"$1/orca.log" 2>&1 &
  pids="$pids $!"
}
