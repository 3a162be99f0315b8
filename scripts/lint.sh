#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs clang-tidy (the checks in .clang-tidy) over the program's and the simulator's
# sources, with the compile commands of a configured build (default: build/default).
#   scripts/lint.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
tidy=clang-tidy-14
if ! command -v "$tidy" >/dev/null; then
  echo "lint: $tidy not found (bash scripts/setup.sh installs it)" >&2
  exit 1
fi
if [ ! -f "$build/compile_commands.json" ]; then
  cmake --preset default >/dev/null
  build=build/default
fi
mapfile -t files < <(git ls-files 'src/*.cpp' 'simulator/*.cpp')
# A build's precompiled header is GCC's (cmake/pch.cmake), which clang cannot read;
# without it each file is checked with the includes it names itself.
db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
sed -E 's# -Winvalid-pch##g; s# -include [^ ]*/cmake_pch\.hxx##g' "$build/compile_commands.json" \
  >"$db/compile_commands.json"
if grep -q -- '-include [^ ]*cmake_pch' "$db/compile_commands.json"; then
  echo "lint: a precompiled header is left in $build/compile_commands.json" >&2
  exit 1
fi
jobs=$(nproc 2>/dev/null || echo 2)
# GCC-only warning flags in the compile commands mean nothing to clang.
# Its count of the warnings it suppressed in system headers is left out.
printf '%s\n' "${files[@]}" |
  xargs -P "$jobs" -n 4 "$tidy" -p "$db" --quiet --extra-arg=-Wno-unknown-warning-option \
    2> >(grep -v ' warnings\? generated\.$' >&2)
echo "lint: ${#files[@]} files clean"
