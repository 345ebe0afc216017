#!/usr/bin/env bash
# What a change costs KelvamS at 5 MB, 50 MB and 500 MB of users and boards (see
# bench/StoreLoad.cpp): the answer to "PutMsg:" less its quiet time, and another connection's
# "GetTime:" during a burst of 100 messages. With OLD=PATH/TO/KelvamS an earlier build is
# measured the same way right after each size, for figures of one run.
#   bench/store.sh [MESSAGES, default 40]      (after scripts/test.sh has built build/)
# Runs in a network namespace of its own: port 6666 is free and nothing leaves the machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
messages=${1:-40}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
ip link set lo up
for size in "500 10" "5000 10" "5000 100"; do
    for server in "$TOP/build/server/KelvamS" ${OLD:+"$OLD"}; do
        run="$WORK/run"
        rm -rf "$run"
        mkdir -p "$run"
        echo "== $server"
        # shellcheck disable=SC2086
        (cd "$run" && XDG_RUNTIME_DIR="$run" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
            "$TOP/build/bench/store_load" "$server" $size "$MESSAGES" 2>/dev/null)
    done
done
INSIDE

WORK="$work" TOP="$top" OLD="${OLD:-}" MESSAGES="$messages" unshare -rn bash "$work/inside.sh"
