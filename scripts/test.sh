#!/usr/bin/env bash
# Installs what is missing, builds the normal and the sanitizer configurations and
# runs the whole test suite in both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
status=0
for preset in default sanitize; do
  echo "== $preset build"
  bash scripts/build.sh "$preset"
  echo "== $preset tests"
  ctest --preset "$preset" || status=1
done
exit $status
