#!/usr/bin/env bash
# The history of two real KelvamC programs and KelvamS, each in a network namespace of this
# test's own, the clients under Xvfb driven by xdotool: 张三 calls 李四 and they trade lines,
# 李四 leaves 张三 a message, which 张三 fetches and clears at the server. 张三's program is then
# killed with SIGKILL and started again, and its history window ("历史记录", Ctrl+H) finds the
# lines of the call and the cleared message, read back through the clipboard.
#   client-history-e2e.sh PATH/TO/KelvamS PATH/TO/KelvamC
set -euo pipefail
source "$(dirname "$0")/desktop-lib.sh"
inside_desktop "$@"
kelvams=${args[0]} kelvamc=${args[1]}

# The KelvamC program running in the folder of client $1.
program_of() {
    local pid
    for pid in $(pgrep -x KelvamC); do
        [ "$(readlink "/proc/$pid/cwd")" = "$work/$1" ] && echo "$pid" && return
    done
    fail "no KelvamC runs for $1"
}

# In the history window, searches for $1 and copies the first result: sets `found`.
find_in_history() {
    window '^历史记录$'
    click '^历史记录$' 300 20  # the search field
    type_text "$1"
    xdotool key Tab Down ctrl+c
    sleep 0.2
    found=$(xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null || true)
}

lab 2
kelvam_request 'Register:pw\x11\xd5\xc5\xc8\xfd\x11\x11\x11\x11'  # 张三
kelvam_request 'Register:pw\x11\xc0\xee\xcb\xc4\x11\x11\x11\x11'  # 李四
call_b_from_a

say "$a" "周二开会讨论预算"
heard_once "$b" "张三:周二开会讨论预算"
say "$b" "好的三点见"
heard_once "$a" "李四:好的三点见"

# 李四 leaves a message; 张三 fetches its own board (a double-click on its own row, the second
# in logon order) and clears it at the server.
leave_message "$b" "张三" "周五交周报"
start=$SECONDS
until read_board "$a" && [[ $board == *"周五交周报"* ]]; do
    [ $((SECONDS - start)) -lt 20 ] || fail "张三 never saw the message: $board"
    double_click_row "$a" 2
done
click "$a" "${clear_button[@]}"
entry=$(hex_of '\xd6\xdc\xce\xe5\xbd\xbb\xd6\xdc\xb1\xa8')  # 周五交周报
for _ in $(seq 100); do
    grep -q "$entry" <<<"$(hex <"$work/server/Users.Lst")" || break
    sleep 0.1
done
grep -q "$entry" <<<"$(hex <"$work/server/Users.Lst")" && fail "the board was not cleared"

# What was shown more than a second before the crash is kept.
sleep 1
kill -KILL "$(program_of a)"
# The server would forget the dead client at its expiry; logged off from its address, sooner.
nsenter -t "${spaces[0]}" -n bash -c \
    'exec 3<>/dev/tcp/10.0.1.1/6666; printf "Logout:\xd5\xc5\xc8\xfd" >&3; sleep 0.5'
start_client a 1
log_on "张三" pw 10.0.1.2
click "$a\$" "${talk_board[@]}"
xdotool key ctrl+h
find_in_history "开会"
[[ $found == *$'\t'张三$'\t'周二开会讨论预算 ]] || fail "the history found for 开会: $found"
find_in_history "三点"
[[ $found == *$'\t'李四$'\t'好的三点见 ]] || fail "the history found for 三点: $found"
find_in_history "周报"
[[ $found == *$'\t'"留言 李四"$'\t'*"内容:周五交周报" ]] || fail "the history found for 周报: $found"
echo "a call's lines and a cleared message survived a kill and were found in the history"
