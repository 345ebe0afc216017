#!/usr/bin/env bash
# The largest office one KelvamS serves (see bench/OfficeLoad.cpp): USERS users, a share
# CHANGES (0 to 1, default 0) of them newer clients on changes and the rest polling the whole
# list every 30 s, messages and log-ons at their daily rates, for SECONDS after a first period,
# for each office size given.
#   [CHANGES=0.5] bench/office.sh SECONDS USERS...   (after scripts/test.sh has built build/)
# Runs in a network namespace of its own: port 6666 is free and nothing leaves the machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
ip link set lo up
ulimit -n "$(ulimit -Hn)"
for users in $USERS; do
    run="$WORK/run"
    rm -rf "$run"
    mkdir -p "$run"
    (cd "$run" && XDG_RUNTIME_DIR="$run" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        "$TOP/build/bench/office_load" "$TOP/build/server/KelvamS" "$users" "$SECONDS_RUN" "$CHANGES" \
        2>/dev/null)
done
INSIDE

WORK="$work" TOP="$top" SECONDS_RUN="$seconds" CHANGES="${CHANGES:-0}" USERS="${*:-500 1000 2000 4000}" \
    unshare -rn bash "$work/inside.sh"
