#!/usr/bin/env bash
# Relay benchmark of the client's hub beside a fan-out floor on the same socket layer, then a
# voice-shaped load through the hub; figures in docs/benchmarks.md.
#   bench/hub.sh [messages per fan-out run, default 20000] [seconds of voice load, default 30]
# (after scripts/test.sh has built build/). Runs in a network namespace of its own.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
messages=${1:-20000}
seconds=${2:-30}


inside=$(
    cat <<'INSIDE'
set -euo pipefail
ip link set lo up
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
run_host() {
    XDG_RUNTIME_DIR=$(mktemp -d) "$TOP/build/bench/hub_host" "$1" 5555 2>/dev/null &
    host=$!
    for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/5555) 2>/dev/null && break; sleep 0.1; done
}
for mode in hub floor; do
    run_host "$mode"
    echo "$mode:"
    for receivers in 2 5 10; do
        "$TOP/build/bench/hub_load" 5555 fanout "$receivers" "$MESSAGES"
    done
    kill "$host"; wait "$host" 2>/dev/null || true
done
run_host hub
before=$(cpu "$host")
echo "hub, voice-shaped load (10 participants, 20 frames/s each, $SECONDS_OF_VOICE s):"
"$TOP/build/bench/hub_load" 5555 voice 10 "$SECONDS_OF_VOICE" 20
after=$(cpu "$host")
ticks=$(getconf CLK_TCK)
echo "hub CPU: $(( (after - before) * 1000 / ticks )) ms over $SECONDS_OF_VOICE s of load"
kill "$host"; wait "$host" 2>/dev/null || true
INSIDE
)
TOP="$top" MESSAGES="$messages" SECONDS_OF_VOICE="$seconds" unshare -rn bash -c "$inside"
