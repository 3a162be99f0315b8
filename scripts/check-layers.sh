#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source folder includes a project header from a folder it may not use.
# The same table is drawn in docs/architecture.md; imports run one way.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A allowed=(
  [channel]=""
  [boundary]="channel"
  [serial]="channel"
  [controls]="channel boundary"
  [protocol]="channel boundary serial"
  [editor]="channel boundary controls protocol"
  [programs]="channel boundary controls protocol"
  [app]="channel boundary serial controls protocol editor programs simulator"
  [line]="channel boundary serial protocol programs"
  [cli]="channel boundary serial protocol programs line"
  [station]="channel boundary serial controls protocol programs line"
  [simulator]="channel"
)
status=0
for folder in "${!allowed[@]}"; do
  dir=src/$folder
  [ "$folder" = simulator ] && dir=simulator
  while IFS=: read -r file line target; do
    used=${target%%/*}
    [ "$used" = "$folder" ] && continue
    case " ${allowed[$folder]} " in *" $used "*) continue ;; esac
    echo "$file:$line: $folder may not include $target" >&2
    status=1
  done < <(grep -rnoE '^#include "[a-z]+/[^"]+"' "$dir" | sed -E 's/#include "([^"]+)"/\1/')
done
[ $status -eq 0 ] && echo "check-layers: every include runs the allowed way"
exit $status
