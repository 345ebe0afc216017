#!/usr/bin/env bash
# Sessions hosted on one gateway: USERS browser sessions (default 200) logged on through the real
# KelvamW against the real KelvamS, one after another, then left at rest for REST seconds
# (default 60); log-on to listed, resident memory per session and CPU at rest. In a network
# namespace of its own.
#   bench/gateway-load.sh [USERS [REST]]   (after scripts/test.sh has built build/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
users=${1:-200} rest=${2:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
exec bash "$top/tests/e2e/in-namespace.sh" bash -c '
set -euo pipefail
top=$1 work=$2 users=$3 rest=$4
cd "$work"
mkdir -p server gateway runtime
chmod 700 runtime
(cd server && exec env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/runtime" \
    prlimit --nofile=16384 "$top/build/server/KelvamS") 2>server.err &
server=$!
trap "kill \$server \${gateway:-} 2>/dev/null || true" EXIT
source "$top/scripts/kelvam-request.sh"
wait_for_server
for user in $(seq 0 $((users - 1))); do
    kelvam_request "Register:pw\x11u$user\x11\x11\x11\x11"
done
printf "[Gateway]\nListen=127.0.0.1\nPort=8443\nDataFolder=%s\n[Hubs]\nFirst=20000\nLast=21999\n[Limits]\nLogOnsPerMinute=100000\nPagesAtOnce=100000\nMessagesPerSecond=100000\n" \
    "$work/gateway" >gateway/KelvamW.conf
prlimit --nofile=16384 "$top/build/gateway/KelvamW" --config gateway/KelvamW.conf >gateway.log 2>&1 &
gateway=$!
wait_for_gateway gateway.log
ulimit -n 16384
"$top/build/bench/gateway_load" 8443 "$gateway" "$users" "$rest"
' bash "$top" "$work" "$users" "$rest"
