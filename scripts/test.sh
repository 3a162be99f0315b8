#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, checks the format, the include layers and that every
# file says its licence (reuse lint), builds the normal and the sanitizer
# configurations, runs the whole test suite in both and clang-tidy over the
# program's sources.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --lint
export QT_QPA_PLATFORM=offscreen
status=0
echo "== format, layers and licences"
bash scripts/check-format.sh || status=1
bash scripts/check-layers.sh || status=1
reuse_out=$(reuse lint 2>&1) || { echo "$reuse_out"; status=1; }
for preset in default sanitize; do
  echo "== $preset build"
  bash scripts/build.sh "$preset"
  echo "== $preset tests"
  ctest --preset "$preset" || status=1
done
echo "== clang-tidy"
bash scripts/lint.sh build/default || status=1
exit $status
