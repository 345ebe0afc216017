#!/usr/bin/env bash
# The browser client in Debian's Chromium (headless, driven by playwright-core) against the real
# KelvamW and KelvamS, all in a network namespace of this test's own.
#   browser-e2e.sh PATH/TO/KelvamS PATH/TO/KelvamW [SCRIPT.mjs [ARGUMENT]]
# A script given runs in the tests' place (the screenshot tool), with ARGUMENT after it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != --inside ]; then
    for tool in chromium node; do
        command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed" >&2; exit 77; }
    done
    [ -d "$here/node_modules/playwright-core" ] ||
        { echo "SKIPPED: playwright-core is not installed" >&2; exit 77; }
    exec bash "$here/../e2e/in-namespace.sh" unshare --pid --fork --kill-child --mount-proc \
        bash "$0" --inside "$@"
fi
kelvams=$2 kelvamw=$3 script=${4:-}
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
source "$here/../../scripts/kelvam-request.sh"

mkdir -p "$work/server" "$work/gateway" "$work/runtime"
chmod 700 "$work/runtime"
(cd "$work/server" && exec env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/runtime" \
    "$kelvams") >"$work/server.log" 2>&1 &
pids+=($!)
wait_for_server || { cat "$work/server.log" >&2; exit 1; }
kelvam_request 'Register:pw\x11amy\x11\x11\x11\x11'
kelvam_request 'Register:pw\x11bob\x11\x11\x11\x11'
kelvam_request 'Register:pw\x11mallory\x11\x11<b>boss</b><img src=x onerror=alert(1)>\x11\x11'

cat >"$work/gateway/KelvamW.conf" <<CONF
[Gateway]
Listen=127.0.0.1
Port=8443
DataFolder=$work/gateway
[Hubs]
First=20000
Last=20099
[Sessions]
GraceSeconds=5
[Limits]
; every page of these tests comes from one address
LogOnsPerMinute=100
CONF
"$kelvamw" --config "$work/gateway/KelvamW.conf" >"$work/gateway.log" 2>&1 &
pids+=($!)
wait_for_gateway "$work/gateway.log" || { cat "$work/gateway.log" >&2; exit 1; }

# A site of another origin, for the page that must get no WebSocket.
mkdir -p "$work/elsewhere"
python3 -m http.server 8081 --bind 127.0.0.1 --directory "$work/elsewhere" \
    >"$work/elsewhere.log" 2>&1 &
pids+=($!)

export GATEWAY=https://127.0.0.1:8443 ELSEWHERE=http://127.0.0.1:8081
CHROMIUM=$(command -v chromium)
# A script elsewhere finds the tests' playwright-core here.
export CHROMIUM PLAYWRIGHT_CORE="$here/node_modules/playwright-core/index.mjs"
if [ -n "$script" ]; then
    node "$script" "${5:-}"
    exit
fi
node --test --test-concurrency=1 "$here/gateway.test.mjs" || {
    echo "--- gateway.log" >&2
    cat "$work/gateway.log" >&2
    exit 1
}
