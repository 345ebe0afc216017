#!/usr/bin/env bash
# Start-up benchmark of KelvamC under Xvfb, against KelvamS: the time from starting the program
# to its logon dialog being shown (median of N runs), and the client's resident memory once it
# has logged on and is online.
#   bench/client-startup.sh [runs, default 10]      (after scripts/test.sh has built build/)
# Runs in a network namespace of its own: the fixed ports are free and nothing leaves the machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
ip link set lo up
cd "$WORK"
mkdir -p server config runtime
chmod 700 runtime
export XDG_RUNTIME_DIR="$WORK/runtime" XDG_CONFIG_HOME="$WORK/config"
printf '[General]\nHostIP=127.0.0.1\n' >config/Kq.conf
(cd server && exec env -u DISPLAY "$TOP/build/server/KelvamS") 2>server.err &
server=$!
source "$TOP/scripts/kelvam-request.sh"
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/6666) 2>/dev/null && break; sleep 0.1; done
kelvam_request 'Register:pw\x11bench\x11\x11\x11\x11'

now_ms() { echo $(($(date +%s%N) / 1000000)); }
shown=()
for _ in $(seq "$RUNS"); do
    start=$(now_ms)
    "$TOP/build/client/KelvamC" 2>/dev/null &
    client=$!
    until xdotool search --onlyvisible --name '^登录$' >/dev/null 2>&1; do sleep 0.002; done
    shown+=($(($(now_ms) - start)))
    kill "$client"; wait "$client" || true
done
sorted=($(printf '%s\n' "${shown[@]}" | sort -n))
echo "logon dialog shown after (ms): ${shown[*]}"
echo "median: ${sorted[$((${#sorted[@]} / 2))]} ms, fastest ${sorted[0]} ms, slowest ${sorted[-1]} ms"

"$TOP/build/client/KelvamC" 2>/dev/null &
client=$!
until xdotool search --onlyvisible --name '^登录$' >/dev/null 2>&1; do sleep 0.01; done
sleep 0.3
id=$(xdotool search --onlyvisible --name '^登录$' | head -n 1)
xdotool mousemove --window "$id" 100 24 click 1
xdotool type bench
xdotool key Return
xdotool type pw
xdotool key Return Return
timeout 20 xdotool search --sync --onlyvisible --name '^Kelvam-本地IP:' >/dev/null
sleep 2
echo "resident after logon: $(awk '/VmRSS/ {printf "%.1f MiB", $2 / 1024}' /proc/$client/status)"
kill "$client" "$server"; wait || true
INSIDE

WORK="$work" TOP="$top" RUNS="$runs" xvfb-run -a -s "-screen 0 1024x768x24" \
    unshare -rn bash "$work/inside.sh"
