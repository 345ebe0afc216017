#!/usr/bin/env bash
# Log-on flood benchmark of KelvamS: 0, 1, 4 and 16 connections sending wrong "Login:" nonstop,
# each attempt from an address of its own, then 16 sending another user's right password, while
# "GetOnline:" round trips and a genuine log-on are timed; last, 10,000 connections that open a
# TLS handshake and stall. Figures in docs/benchmarks.md.
#   bench/logon-flood.sh [seconds per run, default 10]   (after scripts/test.sh has built build/)
#   KELVAMS=path/to/an/older/KelvamS bench/logon-flood.sh ...   (the same load on another build)
#   STALLED=2000 bench/logon-flood.sh ...   (fewer stalled handshakes; a server with the design's
#   backlog takes minutes to open 10,000)
# Runs in a network namespace of its own: port 6666 is free and nothing leaves the machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

inside=$(
    cat <<'INSIDE'
set -euo pipefail
ip link set lo up
cd "$WORK"
export XDG_RUNTIME_DIR="$WORK"
# The descriptors the service's unit allows.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM prlimit --nofile=16384 \
    "${KELVAMS:-$TOP/build/server/KelvamS}" 2>server.err &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
source "$TOP/scripts/kelvam-request.sh"
wait_for_server || { echo "KelvamS does not listen" >&2; exit 1; }
kelvam_request 'Register:right\x11victim\x11\x11\x11\x11'
kelvam_request 'Register:its-own\x11flood\x11\x11\x11\x11'
for flooders in 0 1 4 16; do
    "$TOP/build/bench/logon_flood" 6666 "$SECONDS_PER_RUN" "$flooders" victim right
done
# Another user's right password, as fast as 16 connections can send it.
"$TOP/build/bench/logon_flood" 6666 "$SECONDS_PER_RUN" 16 victim right flood its-own
# Stalled handshakes: the bench holds a descriptor for each, as the server does.
ulimit -n 16384
"$TOP/build/bench/logon_flood" 6666 "$((SECONDS_PER_RUN * 3))" "${STALLED:-10000}" victim right stall
echo "--- what the server said of its limits"
cat server.err
INSIDE
)
WORK="$work" TOP="$top" SECONDS_PER_RUN="$seconds" unshare -rn bash -c "$inside"
