#!/usr/bin/env bash
# The message board between two real KelvamC programs and KelvamS, each in a network namespace
# of this test's own, the clients under Xvfb driven by xdotool: 张三 leaves a message for 李四,
# whose new-message sign lights within one poll; 李四 fetches the board, reads the entry with
# its stamp on the talk board (through the clipboard) and clears it.
#   client-board-e2e.sh PATH/TO/KelvamS PATH/TO/KelvamC
set -euo pipefail
source "$(dirname "$0")/desktop-lib.sh"
inside_desktop "$@"
kelvams=${args[0]} kelvamc=${args[1]}

lab 2
kelvam_request 'Register:pw\x11\xd5\xc5\xc8\xfd\x11\x11\x11\x11'  # 张三
kelvam_request 'Register:pw\x11\xc0\xee\xcb\xc4\x11\x11\x11\x11'  # 李四
a='^Kelvam-本地IP:10\.0\.1\.2$'
b='^Kelvam-本地IP:10\.0\.2\.2$'
start_client b 2
log_on "李四" pw 10.0.2.2
start_client a 1
log_on "张三" pw 10.0.1.2
leave_message "$a" "李四" "明天开会" "三楼"

# At the server: the entry on 李四's board, the request's text byte for byte after the stamp.
entry=$(hex_of '\xd7\xf7\xd5\xdf:\xd5\xc5\xc8\xfd\r\n')  # 作者:张三
entry+=$(hex_of '\xc4\xda\xc8\xdd:\xc3\xf7\xcc\xec\xbf\xaa\xbb\xe1\r\n')  # 内容:明天开会
entry+=$(hex_of '\xc8\xfd\xc2\xa5\r\n\r\n')  # 三楼
for _ in $(seq 100); do
    grep -q "$entry" <<<"$(hex <"$work/server/Users.Lst")" && break
    sleep 0.1
done
grep -q "$entry" <<<"$(hex <"$work/server/Users.Lst")" || fail "no entry on the board"

# 李四's sign lights at the next poll, 30 s at most; a click on it fetches the board, which
# then fills the talk board.
fetch_board "$b" "作者:张三" 45
stamp='[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}'
[[ $board =~ ^时间:${stamp}$'\n'作者:张三$'\n'内容:明天开会$'\n'三楼$ ]] ||
    fail "the talk board shows: $board"
# One poll period, plus one round of fetch_board (the sign may light just after a click).
[ "$lit_after" -le 34 ] || fail "the sign was first clicked lit ${lit_after} s after the message"

click "$b" "${clear_button[@]}"
for _ in $(seq 100); do
    grep -q "$entry" <<<"$(hex <"$work/server/Users.Lst")" || break
    sleep 0.1
done
grep -q "$entry" <<<"$(hex <"$work/server/Users.Lst")" && fail "the board was not cleared"
echo "left, signalled within ${lit_after} s, fetched and cleared a message between two clients"
