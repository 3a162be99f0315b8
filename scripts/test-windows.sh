#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds the program and its tests for 64-bit Windows (mingw-w64), runs the
# tests under wine on a virtual display, builds the package
# build/windows/ktrv2-setup-<version>-win64.zip and checks that, unpacked into an
# empty folder, it shows its window with nothing else on the DLL path. Then builds
# the installer build/windows/ktrv2-setup-<version>-win64-setup.exe (makensis) and
# tests it in a wine prefix of its own (tests/windows/install-test.sh). The zip's
# ktrv2.exe reads the simulated device through ser2net (tests/windows/network-test.sh).
# Installs what is missing first. Needs the Qt for mingw archive: KTRV2_QT_MINGW,
# or ../shared/windows/qt6.4.2-mingw64.tar.xz beside the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh --windows
if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
  # ccache caches compiles that use a precompiled header (cmake/pch.cmake) only so.
  sloppiness=$(ccache --get-config sloppiness 2>/dev/null || true)
  export CCACHE_SLOPPINESS="${sloppiness:+$sloppiness,}pch_defines,time_macros"
fi

sdk=$root/build/windows-sdk
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
mkdir -p "$sdk"

# Qt for mingw, unpacked once.
if [ ! -x "$sdk/qt6-mingw64/bin/qt-cmake" ]; then
  archive=${KTRV2_QT_MINGW:-}
  for guess in ../shared/windows ../../shared/windows; do
    [ -n "$archive" ] && break
    [ -f "$guess/qt6.4.2-mingw64.tar.xz" ] && archive=$guess/qt6.4.2-mingw64.tar.xz
  done
  if [ -z "$archive" ] || [ ! -f "$archive" ]; then
    echo "test-windows: Qt for mingw not found; set KTRV2_QT_MINGW to qt6.4.2-mingw64.tar.xz" >&2
    exit 1
  fi
  echo "== unpacking $archive"
  tar -C "$sdk" -xJf "$archive"
fi

# GoogleTest from Debian's sources, cross-built once.
if [ ! -d "$sdk/gtest/lib/cmake/GTest" ]; then
  echo "== GoogleTest for Windows"
  cmake -S /usr/src/googletest -B "$sdk/gtest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$sdk/qt6-mingw64/lib/cmake/Qt6/mingw-toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$sdk/gtest" >/dev/null
  cmake --build "$sdk/gtest-build" >/dev/null
  cmake --install "$sdk/gtest-build" >/dev/null
fi

# The simulated device is a Linux program: it serves COM1 to the Windows tests.
echo "== simulated device (Linux)"
# A configured tree (CI's, from scripts/test.sh) is only brought up to date by the build.
[ -f build/default/build.ninja ] || cmake --preset default >/dev/null
cmake --build --preset default --target ktrv2-sim ktrv2

echo "== windows build"
cmake --preset windows >/dev/null
cmake --build --preset windows

export WINEPREFIX=$root/build/windows/wineprefix
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT

echo "== windows tests (wine)"
status=0
xvfb-run -a ctest --preset windows || status=1

echo "== packages"
(cd build/windows && cpack -G ZIP >/dev/null && cpack -G NSIS >/dev/null)
zip=$(ls build/windows/ktrv2-setup-*-win64.zip)
setup=$(ls build/windows/ktrv2-setup-*-win64-setup.exe)
echo "$zip"
echo "$setup"

# Unpacked into an empty folder and started with no DLL or plug-in path of ours,
# the program must show its window.
check=build/windows/package-check
rm -rf "$check" && mkdir -p "$check"
(cd "$check" && cmake -E tar xf "$root/$zip")
exe=$(ls "$check"/*/ktrv2-setup.exe)
build/windows/wine-run.sh cmd /c exit 0 # the prefix, its COM ports mapped
show_window() {
  local exe=$1 shot=$2
  unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  "$wineserver" -p 60 </dev/null >/dev/null 2>&1
  (cd "$(dirname "$exe")" && exec "$wine" ./ktrv2-setup.exe </dev/null >/dev/null 2>&1) &
  local found=""
  for _ in $(seq 1 120); do
    found=$(xdotool search --onlyvisible --name "KT-RV2" 2>/dev/null | head -1) || true
    [ -n "$found" ] && break
    sleep 0.5
  done
  [ -n "$found" ] && import -window root "$shot"
  "$wineserver" -k >/dev/null 2>&1 || true
  [ -n "$found" ]
}
if xvfb-run -a -s "-screen 0 1280x900x24" bash -c \
    "$(declare -f show_window); wine=$wine wineserver=$wineserver show_window '$exe' build/windows/package-window.png"; then
  echo "package: the unpacked program shows its window (build/windows/package-window.png)"
else
  echo "package: the unpacked program showed no window" >&2
  status=1
fi

echo "== network ports (wine: the zip's ktrv2.exe through ser2net)"
bash tests/windows/network-test.sh "$(dirname "$exe")" build/default/simulator/ktrv2-sim \
  build/default/src/cli/ktrv2 || status=1

echo "== installer (wine, a prefix of its own)"
xvfb-run -a -s "-screen 0 1280x900x24" \
  bash tests/windows/install-test.sh "$setup" "$(dirname "$exe")" build/windows || status=1
exit $status
