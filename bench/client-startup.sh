#!/usr/bin/env bash
# Start-up benchmark of KelvamC under Xvfb, against KelvamS: the time from starting the program
# to its logon dialog being shown (median of N runs), and the client's resident memory once it
# has logged on and is online.
#   bench/client-startup.sh [runs, default 10]      (after scripts/test.sh has built build/)
# Runs in a network namespace of its own: the fixed ports are free and nothing leaves the machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/tests/e2e/desktop-lib.sh"
inside_desktop "$@"
kelvams="$top/build/server/KelvamS" kelvamc="$top/build/client/KelvamC"
runs=${args[0]:-10}
source "$top/scripts/kelvam-request.sh"

lab 0  # the server alone; the client runs beside it
kelvam_request 'Register:pw\x11bench\x11\x11\x11\x11'
mkdir -p "$work/client/config" "$work/client/runtime"
chmod 700 "$work/client/runtime"
printf '[General]\nHostIP=127.0.0.1\n' >"$work/client/config/Kq.conf"
export XDG_CONFIG_HOME="$work/client/config" XDG_RUNTIME_DIR="$work/client/runtime"
cd "$work/client"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
shown=()
for _ in $(seq "$runs"); do
    start=$(now_ms)
    "$kelvamc" 2>>"$work/client.log" &
    client=$!
    until xdotool search --onlyvisible --name "^登录$" >/dev/null 2>&1; do
        kill -0 "$client" 2>/dev/null || fail "KelvamC ended"
        sleep 0.002
    done
    shown+=($(($(now_ms) - start)))
    kill "$client"
    wait "$client" || true
done
sorted=($(printf '%s\n' "${shown[@]}" | sort -n))
echo "logon dialog shown after (ms): ${shown[*]}"
echo "median: ${sorted[$((${#sorted[@]} / 2))]} ms, fastest ${sorted[0]} ms, slowest ${sorted[-1]} ms"

"$kelvamc" 2>/dev/null &
pids+=($!)
log_on bench pw 127.0.0.1
sleep 2
echo "resident after logon: $(awk '/VmRSS/ {printf "%.1f MiB", $2 / 1024}' /proc/${pids[-1]}/status)"
