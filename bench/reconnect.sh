#!/usr/bin/env bash
# How fast clients are back after their server restarts, and how often they knock while it is
# away (session_bench: the real server's host and client sessions in one process, on loopback);
# figures in docs/benchmarks.md.
#   bench/reconnect.sh [away seconds, default 60]   (after scripts/test.sh has built build/)
# Runs in a network namespace of its own, so nothing leaves the machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
away=${1:-60}
unshare -rn sh -c 'ip link set lo up &&
    echo "one client, ten restarts, then the server away:" &&
    "$1/build/bench/session_bench" 1 10 "$2" &&
    echo "64 clients, three restarts:" &&
    "$1/build/bench/session_bench" 64 3 0' sh "$top" "$away"
