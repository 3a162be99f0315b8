#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a C++ file of the repository differs from what clang-format makes of it.
# The version is pinned (scripts/setup.sh installs it): another version formats some
# constructs differently.
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14
if ! command -v "$format" >/dev/null; then
  echo "check-format: $format not found (bash scripts/setup.sh installs it)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! "$format" --dry-run --Werror "${files[@]}"; then
  echo "check-format: run '$format -i' on the files above" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
