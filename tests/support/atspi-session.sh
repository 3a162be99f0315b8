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
