#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what a fresh Debian 12 machine lacks to build, run and test the program.
# Idempotent: when everything is present it installs nothing and prints nothing.
set -euo pipefail

packages=(
  cmake g++ ninja-build pkg-config libgtest-dev
  qt6-base-dev qt6-serialport-dev libgl-dev libfontconfig-dev
  xvfb xauth xdotool x11-utils imagemagick fonts-liberation fonts-dejavu-core locales
  dpkg-dev file desktop-file-utils shared-mime-info
  # The ktrv2 tests read its CSV report back with Python's csv module.
  python3
  # The screen-reader test reads the window's accessibility tree as an assistive
  # program does: a D-Bus session, the AT-SPI registry and its Python binding.
  dbus at-spi2-core python3-pyatspi
  # What the screen reader itself says: Orca, speaking through speech-dispatcher into a
  # file (its generic output module) instead of a sound card.
  orca speech-dispatcher
  # A window manager, for the test that the framed window fits the screen when
  # enlarged: only a window manager puts a frame around it.
  openbox
  # The network-port tests put the simulator behind a real serial device server:
  # ser2net, and a second one of the tests' own on pyserial's RFC 2217 port manager.
  ser2net python3-serial
)
for option in "$@"; do
  case $option in
    # The libFuzzer build (cmake --preset fuzz) needs clang.
    --fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
    # The Windows build (scripts/test-windows.sh): the cross compiler, wine, makensis
    # for the installer; xclip and wrestool (icoutils) for its test, to read the
    # installed program's panels and the installer's manifest back.
    --windows) packages+=(g++-mingw-w64-x86-64-posix wine64 nsis xclip icoutils) ;;
    # The format check and clang-tidy (scripts/test.sh), at the version they were
    # tuned with: another version formats and warns differently.
    # The licence check (reuse lint, scripts/test.sh) comes with them.
    --lint) packages+=(clang-format-14 clang-tidy-14 reuse) ;;
    # The package check (scripts/check-package.sh): Debian's rules and the
    # AppStream validator.
    --package) packages+=(lintian appstream) ;;
    *) echo "setup: unknown option $option" >&2; exit 2 ;;
  esac
done

# The number tests run once under a locale whose decimal separator is ",".
need_locale() { ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; }

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if need_locale; then
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 ||
    echo "note: could not generate the de_DE.UTF-8 locale; one number test will be skipped" >&2
fi
