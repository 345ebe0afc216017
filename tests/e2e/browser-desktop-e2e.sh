#!/usr/bin/env bash
# A browser user and a desktop user in one office: KelvamS and KelvamW here, Debian's Chromium
# on the gateway's page here too, and a real KelvamC under Xvfb in a network namespace of its
# own. The desktop's 张三 calls the browser's 李四, and each reads the other's line; then 李四
# calls 张三 and 张三 reads 李四's line. Then each leaves the other a message, read on the
# other side's board.
#   browser-desktop-e2e.sh PATH/TO/KelvamS PATH/TO/KelvamC PATH/TO/KelvamW
set -euo pipefail
source "$(dirname "$0")/desktop-lib.sh"
browser_tests=$(cd "$(dirname "$0")/../browser" && pwd)
for tool in chromium node; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed" >&2; exit 77; }
done
[ -d "$browser_tests/node_modules/playwright-core" ] ||
    { echo "SKIPPED: playwright-core is not installed" >&2; exit 77; }
inside_desktop "$@"
kelvams=${args[0]} kelvamc=${args[1]} kelvamw=${args[2]}

lab 1
kelvam_request 'Register:pw\x11\xd5\xc5\xc8\xfd\x11\x11\x11\x11'  # 张三
kelvam_request 'Register:pw\x11\xc0\xee\xcb\xc4\x11\x11\x11\x11'  # 李四

# The gateway reaches the server at the address the desktop reaches it at: the browser's
# sessions are listed there, and called there.
mkdir -p "$work/gateway" "$work/steps"
printf '[Gateway]\nListen=127.0.0.1\nPort=8443\nDataFolder=%s\n[Server]\nAddress=10.0.1.1\n[Hubs]\nFirst=20000\nLast=20099\n' \
    "$work/gateway" >"$work/gateway/KelvamW.conf"
"$kelvamw" --config "$work/gateway/KelvamW.conf" >"$work/gateway.log" 2>&1 &
pids+=($!)
wait_for_gateway "$work/gateway.log" || fail "the gateway does not listen"

a='^Kelvam-本地IP:10\.0\.1\.2'
start_client a 1
log_on "张三" pw 10.0.1.2

GATEWAY=https://127.0.0.1:8443 CHROMIUM=$(command -v chromium) \
    PLAYWRIGHT_CORE="$browser_tests/node_modules/playwright-core/index.mjs" \
    node "$browser_tests/desktop-office.mjs" "$work/steps" >"$work/browser.log" 2>&1 &
browser=$!
pids+=("$browser")
# Waits up to $2 s for the browser's side to say step $1, failing with $3 otherwise or when
# the browser's side has ended.
browser_step() {
    for _ in $(seq $(($2 * 10))); do
        [ -e "$work/steps/$1" ] && return
        kill -0 "$browser" 2>/dev/null || fail "the browser's side ended: $(cat "$work/browser.log")"
        sleep 0.1
    done
    fail "$3: $(cat "$work/browser.log")"
}
browser_step browser-ready 40 "李四 never logged on in the browser"

# 张三 calls 李四 (row 2: 张三 logged on first) at the hub the server told for the browser's
# session, and they trade a line each.
dial_row "$a" 2 李四
say "$a" "你好李四"
browser_step browser-replied 30 "李四 never read 张三's line"
heard_once "$a" "李四:你好张三"

# 张三 goes home; 李四 calls 张三.
click "$a" "${dial_in[@]}"
touch "$work/steps/desktop-home"
browser_step browser-called 30 "李四 never called 张三"
heard_once "$a" "李四:李四打来"

leave_message "$a" "李四" "明天开会"
touch "$work/steps/desktop-left"
browser_step browser-left 60 "李四 never read 张三's message or left one"
# 张三's sign lights at the next poll, 30 s at most.
fetch_board "$a" "收到，三楼见" 45
[[ $board == *"作者:李四"* ]] || fail "张三's talk board shows: $board"
touch "$work/steps/desktop-done"
wait "$browser" || fail "the browser's side failed: $(cat "$work/browser.log")"
echo "张三 at a desktop and 李四 in a browser called each other, read each other's lines and"
echo "each other's messages"
