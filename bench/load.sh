#!/usr/bin/env bash
# Load benchmark of KelvamS beside an echo server on the same socket layer (the floor):
# 64 users online, then 64 and 1,000 connections polling "GetOnline:" as fast as replies come,
# in the clear and inside TLS (each connection's handshake done before the clock starts);
# last, one connection asking for a board ("GetMsg:", whose end only a quiet connection tells)
# beside one polling, for the delay that waiting for the quiet adds.
#   bench/load.sh [seconds per run, default 10]      (after scripts/test.sh has built build/)
#   KELVAMS=path/to/an/older/KelvamS bench/load.sh ...   (the same load on another build)
# Runs in a network namespace of its own: port 6666 is free and nothing leaves the machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
ip link set lo up
ulimit -n 8192
cd "$WORK"
export XDG_RUNTIME_DIR="$WORK"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${KELVAMS:-$TOP/build/server/KelvamS}" \
    2>server.err &
server=$!
source "$TOP/scripts/kelvam-request.sh"
wait_for_server || { echo "KelvamS does not listen" >&2; exit 1; }
for i in $(seq 0 63); do
    kelvam_request "Register:pw\x11user$i\x11\x11memo $i\x11\x11"
    kelvam_request "Login:user$i\x11pw"
done
echo "KelvamS, 64 users online:"
for tls in "" --tls; do
    for connections in 64 1000; do
        "$TOP/build/bench/load_client" $tls 6666 "$SECONDS_PER_RUN" "$connections" "GetOnline:" \
            "$server"
    done
done
echo "KelvamS, one connection, a request whole by its form, then one that waits for quiet:"
"$TOP/build/bench/load_client" 6666 "$SECONDS_PER_RUN" 1 "GetOnline:" "$server"
"$TOP/build/bench/load_client" 6666 "$SECONDS_PER_RUN" 1 "GetMsg:user0" "$server"
kill "$server"; wait "$server" || true

mkdir -p echo-key
"$TOP/build/bench/echo_server" 7777 echo-key &
echo_pid=$!
sleep 0.5
echo "echo server (floor):"
for tls in "" --tls; do
    for connections in 64 1000; do
        "$TOP/build/bench/load_client" $tls 7777 "$SECONDS_PER_RUN" "$connections" "GetOnline:" \
            "$echo_pid"
    done
done
kill "$echo_pid"; wait "$echo_pid" || true
INSIDE

WORK="$work" TOP="$top" SECONDS_PER_RUN="$seconds" unshare -rn bash "$work/inside.sh"
