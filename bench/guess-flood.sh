#!/usr/bin/env bash
# Guessers who would lock a user out: wrong passwords for one name from 4, 64 and 250 addresses,
# nonstop, while the name's user logs on every ten seconds from a desk that never tried. Per
# minute, how many guesses the server checked and how the user fared. Figures in
# docs/benchmarks.md.
#   bench/guess-flood.sh [seconds per flood, default 150]   (after scripts/test.sh has built build/)
#   KELVAMS=path/to/an/older/KelvamS bench/guess-flood.sh ...   (the same floods on another build)
# Runs in a network namespace of its own: port 6666 is free and nothing leaves the machine. Each
# flood has a server of its own, so no flood inherits the last one's counts.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-150}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

inside=$(
    cat <<'INSIDE'
set -euo pipefail
ip link set lo up
source "$TOP/scripts/kelvam-request.sh"
for addresses in 4 64 250; do
    rm -rf "$WORK/server" && mkdir -p "$WORK/server" && cd "$WORK/server"
    XDG_RUNTIME_DIR="$WORK/server" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        prlimit --nofile=16384 "${KELVAMS:-$TOP/build/server/KelvamS}" 2>server.err &
    server=$!
    wait_for_server || { echo "KelvamS does not listen" >&2; exit 1; }
    kelvam_request 'Register:right\x11victim\x11\x11\x11\x11'
    "$TOP/build/bench/guess_flood" 6666 "$SECONDS_PER_FLOOD" "$addresses" 8 victim right
    kill "$server"
    wait "$server" || true
done
INSIDE
)
WORK="$work" TOP="$top" SECONDS_PER_FLOOD="$seconds" unshare -rn bash -c "$inside"
