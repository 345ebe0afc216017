#!/usr/bin/env bash
# Long messages and voice over a link slowed to 1 Mbit/s (a veth pair at MTU 1500 with a token
# bucket on both ends), and voice through a relay that forwards in 1,400-byte pieces 3 ms
# apart; figures in docs/benchmarks.md. The listener takes each read as one message, as the
# design's client did, and then joins them as the client now does.
#   bench/slow-link.sh [PROGRAMS build folder, default build] [voice seconds, default 20]
# (after scripts/test.sh has built build/, whose voice_link measures; KelvamS and hub_host come
# from the PROGRAMS folder, so an older build can be measured the same way). The server and hub run in a network namespace of the
# script's own, the far end in a second one joined to it; nothing leaves the machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
seconds=${2:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
source "$TOP/scripts/namespace-lib.sh"
source "$TOP/scripts/kelvam-request.sh"
ip link set lo up
unshare -n sleep 600 &
far=$!
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
sleep 0.2
join_namespace 1 "$far"
shape_link 1 "$far" 1mbit
at_far() { nsenter -t "$far" -n "$@"; }

cd "$WORK"
XDG_RUNTIME_DIR="$WORK" env -u DISPLAY -u QT_QPA_PLATFORM "$BUILD/server/KelvamS" 2>server.err &
wait_for_server
kelvam_request 'Register:pw\x11bob\x11\x11\x11\x11'

# A message of 256 KiB in one write from the far end, timed to its answer.
{
    printf 'PutMsg:bob\x11\xd7\xf7\xd5\xdf:amy\r\n\xc4\xda\xc8\xdd:'
    head -c 262144 /dev/zero | tr '\0' 'm'
    printf '\r\n\r\n'
} >message
bytes=$(wc -c <message)
echo "a ${bytes}-byte message over 1 Mbit/s; floor (bytes / rate): $((bytes * 8 / 1000)) ms"
for run in 1 2 3 4 5; do
    at_far bash -c '
        start=$(date +%s%N)
        exec 3<>/dev/tcp/10.0.1.1/6666
        cat message >&3
        answer=$(timeout 60 dd bs=1 count=8 status=none <&3 | od -An -tx1 | tr -d " \n")
        printf "GetTime:" >&3
        more=$(timeout 10 dd bs=1 count=19 status=none <&3 | od -An -tx1 | tr -d " \n")
        echo "  run '"$run"': $(( ($(date +%s%N) - start) / 1000000 )) ms to the answer $answer, then $more"'
done

# Voice: speakers beside the hub, the listener across the slow link, then through the relay.
XDG_RUNTIME_DIR="$WORK" env -u DISPLAY "$BUILD/bench/hub_host" hub 5555 0.0.0.0 2>/dev/null &
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/5555) 2>/dev/null && break; sleep 0.1; done
# One speaker, then four, through the hub, to a listener run by the command "$2"... (the
# seconds and the mode are added).
voice_runs() {
    local label=$1 speakers listener
    shift
    for speakers in 1 4; do
        "$@" "$SECONDS_OF_VOICE" "$MODE" >listen.out &
        listener=$!
        sleep 0.5
        "$TOOLS/voice_link" speak 127.0.0.1 5555 "$speakers" $((SECONDS_OF_VOICE - 1)) >/dev/null
        wait "$listener"
        echo "  voice $label, $speakers speakers: $(cat listen.out)"
    done
}
voice_runs "across 1 Mbit/s" at_far "$TOOLS/voice_link" listen 10.0.1.1 5555
"$TOOLS/voice_link" relay 5556 127.0.0.1 5555 1400 3 &
relay=$!
sleep 0.3
voice_runs "through the relay (1,400-byte pieces 3 ms apart)" \
    "$TOOLS/voice_link" listen 127.0.0.1 5556
kill "$relay"
INSIDE

for mode in read joined; do
    echo "== $build, listener: $mode"
    WORK="$work" TOP="$top" BUILD="$build" TOOLS="$top/build/bench" MODE="$mode" \
        SECONDS_OF_VOICE="$seconds" \
        unshare -rn bash "$work/inside.sh"
done
