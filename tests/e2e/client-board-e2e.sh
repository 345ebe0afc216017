#!/usr/bin/env bash
# The message board between two real KelvamC programs and KelvamS, each in a network namespace
# of this test's own, the clients under Xvfb driven by xdotool: 张三 leaves a message for 李四,
# whose new-message sign lights within one poll; 李四 fetches the board, reads the entry with
# its stamp on the talk board (through the clipboard) and clears it.
#   client-board-e2e.sh PATH/TO/KelvamS PATH/TO/KelvamC
set -euo pipefail

if [ "${1:-}" != --inside ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    xvfb-run -a -s "-screen 0 1024x768x24" unshare -rn bash "$0" --inside "$1" "$2" "$work"
    exit
fi
kelvams=$2 kelvamc=$3 work=$4
source "$(dirname "$0")/desktop-lib.sh"
source "$(dirname "$0")/../../scripts/kelvam-request.sh"

# Places in the main window at its design size (596 x 359 inside the frame): the talk panel
# starts right of the splitter at 171 and 301 down, the status panel 332 down.
msg_button=(542 316)
sign=(512 344)
clear_button=(559 344)
talk_board=(371 150)
# In the leave-message dialog (393 x 132).
recipient=(110 11)
message=(150 60)
send_button=(314 12)

ip link set lo up
a_ns=$(namespace)
b_ns=$(namespace)
sleep 0.2
join "$a_ns" 1
join "$b_ns" 2
start_server
kelvam_request 'Register:pw\x11\xd5\xc5\xc8\xfd\x11\x11\x11\x11'  # 张三
kelvam_request 'Register:pw\x11\xc0\xee\xcb\xc4\x11\x11\x11\x11'  # 李四
a='^Kelvam-本地IP:10\.0\.1\.2$'
b='^Kelvam-本地IP:10\.0\.2\.2$'
start_client "$b_ns" b 2
log_on "李四" pw 10.0.2.2
start_client "$a_ns" a 1
log_on "张三" pw 10.0.1.2

click "$a" "${msg_button[@]}"
window '^消息$'
click '^消息$' "${recipient[@]}"
xdotool key ctrl+a
xdotool type --delay 50 "李四"
click '^消息$' "${message[@]}"
xdotool type --delay 50 "明天开会"
xdotool key Return
xdotool type --delay 50 "三楼"
click '^消息$' "${send_button[@]}"

# At the server: the entry on 李四's board, the request's text byte for byte after the stamp.
entry=$(hex_of '\xd7\xf7\xd5\xdf:\xd5\xc5\xc8\xfd\r\n')  # 作者:张三
entry+=$(hex_of '\xc4\xda\xc8\xdd:\xc3\xf7\xcc\xec\xbf\xaa\xbb\xe1\r\n')  # 内容:明天开会
entry+=$(hex_of '\xc8\xfd\xc2\xa5\r\n\r\n')  # 三楼
for _ in $(seq 50); do
    grep -q "$entry" <<<"$(hex <"$work/server/Users.Lst")" && break
    sleep 0.1
done
grep -q "$entry" <<<"$(hex <"$work/server/Users.Lst")" || fail "no entry on the board"
sent=$SECONDS

# 李四's sign lights at the next poll, 30 s at most; a click on it fetches the board, which
# then fills the talk board. Clicks on the place while the sign is hidden do nothing.
board=
while [ $((SECONDS - sent)) -le 45 ]; do
    clicked=$((SECONDS - sent))
    click "$b" "${sign[@]}"
    sleep 0.5
    click "$b" "${talk_board[@]}"
    xdotool key ctrl+a ctrl+c
    sleep 0.2
    board=$(xclip -o -selection clipboard -t UTF8_STRING 2>"$work/xclip.log" || true)
    [[ $board == *作者:张三* ]] && break
done
stamp='[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}'
[[ $board =~ ^时间:${stamp}$'\n'作者:张三$'\n'内容:明天开会$'\n'三楼$ ]] ||
    fail "the talk board shows: $board"
# One poll period, plus one round of the loop above (the sign may light just after a click).
[ "$clicked" -le 34 ] || fail "the sign was first clicked lit ${clicked} s after the message"

click "$b" "${clear_button[@]}"
for _ in $(seq 50); do
    grep -q "$entry" <<<"$(hex <"$work/server/Users.Lst")" || break
    sleep 0.1
done
grep -q "$entry" <<<"$(hex <"$work/server/Users.Lst")" && fail "the board was not cleared"
echo "left, signalled within ${clicked} s, fetched and cleared a message between two clients"
