#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
# SPDX-License-Identifier: GPL-3.0-or-later
# network-test.sh DIR SIM KTRV2
# The ktrv2.exe in DIR (the unpacked zip), under wine with nothing else on its DLL
# path, reads channel 2 of the simulated device SIM (the Linux ktrv2-sim) through
# Debian's ser2net on 127.0.0.1, by RFC 2217 and by raw TCP. It must print what the
# Linux KTRV2 prints over the device's own pseudo-terminal; then a port nobody
# listens on must fail with exit code 1 and its message.
# WINEPREFIX: a prefix whose COM ports are mapped (cmake/wine-run.sh.in).
set -u
dir=$1 sim=$2 ktrv2=$3
wine=${KTRV2_WINE:-/usr/lib/wine/wine64}
ser2net=$(PATH=$PATH:/usr/sbin:/sbin command -v ser2net) || {
  echo "network-test: ser2net is not installed (scripts/setup.sh installs it)" >&2
  exit 1
}
work=$(mktemp -d)
sim_pid="" server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  wait 2>/dev/null
  [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

"$sim" --link "$work/device" >"$work/sim.log" 2>&1 </dev/null &
sim_pid=$!
for _ in $(seq 1 100); do
  [ -e "$work/device" ] && break
  sleep 0.1
done
[ -e "$work/device" ] || { echo "network-test: the simulated device did not start" >&2; exit 1; }

# Output through files: the wine server outlives the program and keeps pipes open.
run_exe() {
  (cd "$dir" && env -u WINEPATH -u QT_PLUGIN_PATH -u QT_QPA_PLATFORM WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" ./ktrv2.exe "$@" \
    </dev/null >"$work/out" 2>"$work/err")
  local status=$?
  tr -d '\r' <"$work/out" >"$work/out.txt"
  tr -d '\r' <"$work/err" >"$work/err.txt"
  return $status
}

"$ktrv2" -p "$work/device" read 2 >"$work/expected.txt" 2>&1 || {
  echo "network-test: the Linux ktrv2 could not read the simulated device:" >&2
  cat "$work/expected.txt" >&2
  exit 1
}

# A TCP port of 127.0.0.1 that nobody listens on now.
free_port() {
  local port
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 40000))
    grep -qi ":$(printf '%04X' "$port") " /proc/net/tcp /proc/net/tcp6 2>/dev/null || {
      echo "$port"
      return 0
    }
  done
  return 1
}
listening() {
  grep -q "0100007F:$(printf '%04X' "$1") 00000000:0000 0A" /proc/net/tcp
}

status=0
for kind in rfc2217 socket; do
  port=$(free_port) || { echo "network-test: no free port" >&2; exit 1; }
  accepter=tcp
  [ "$kind" = rfc2217 ] && accepter="telnet(rfc2217),tcp"
  cat >"$work/ser2net.yaml" <<EOF
connection: &test
  accepter: $accepter,127.0.0.1,$port
  connector: serialdev,$work/device,9600n81,local
EOF
  # -n: in the foreground, -u: no lock files in the system's lock folder.
  "$ser2net" -n -u -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >"$work/ser2net.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 50); do
    listening "$port" && break
    sleep 0.1
  done
  if ! listening "$port"; then
    echo "network-test: ser2net does not listen:" >&2
    cat "$work/ser2net.log" >&2
    exit 1
  fi
  url="$kind://127.0.0.1:$port"
  if run_exe -p "$url" read 2 && cmp -s "$work/expected.txt" "$work/out.txt"; then
    echo "network-test: ktrv2.exe -p $url read 2: as over the local device"
  else
    echo "network-test: ktrv2.exe -p $url read 2 (exit code $?) printed:" >&2
    cat "$work/out.txt" "$work/err.txt" >&2
    echo "network-test: expected:" >&2
    cat "$work/expected.txt" >&2
    status=1
  fi
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  server_pid=""
  # ser2net lets go of the device before the next one takes it.
  sleep 0.5
done

# The same port with nobody listening any more.
run_exe -p "rfc2217://127.0.0.1:$port" version
code=$?
expected="Can't open specified device rfc2217://127.0.0.1:$port (Connection refused by 127.0.0.1 port $port)"
if [ "$code" = 1 ] && grep -qF "$expected" "$work/err.txt"; then
  echo "network-test: a port nobody listens on: exit code 1, \"$expected\""
else
  echo "network-test: a port nobody listens on gave exit code $code and:" >&2
  cat "$work/out.txt" "$work/err.txt" >&2
  status=1
fi
exit $status
