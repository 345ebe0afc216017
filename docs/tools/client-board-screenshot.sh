#!/usr/bin/env bash
# Takes docs/client-board.png: the main window of 李四 with 张三 online too and the message board
# 张三 has just left for 李四 on the talk board. KelvamS and two KelvamC, each in a network
# namespace of its own, under Xvfb, driven with xdotool. Needs x11-apps and imagemagick besides
# the project's packages; takes about 40 s, for the client's 30-second poll.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
source "$top/tests/e2e/desktop-lib.sh"
inside_desktop "$@"
kelvams="$top/build/server/KelvamS" kelvamc="$top/build/client/KelvamC"
source "$top/scripts/kelvam-request.sh"

lab 2
# 张三, 男, 研发部 and 李四, 女, 测试组
kelvam_request 'Register:pw\x11\xd5\xc5\xc8\xfd\x11\xc4\xd0\x11\xd1\xd0\xb7\xa2\xb2\xbf\x11\x11'
kelvam_request 'Register:pw\x11\xc0\xee\xcb\xc4\x11\xc5\xae\x11\xb2\xe2\xca\xd4\xd7\xe9\x11\x11'
a='^Kelvam-本地IP:10\.0\.1\.2$'
b='^Kelvam-本地IP:10\.0\.2\.2$'
start_client b 2
log_on "李四" pw 10.0.2.2
start_client a 1
log_on "张三" pw 10.0.1.2
leave_message "$a" "李四" "下午三点在三楼开会，带上测试报告。"
fetch_board "$b" "张三" 45
[[ $board == *张三* ]] || fail "no board shown"
click "$b" 200 200  # away from the talk board, to leave it unselected
xdotool mousemove 1000 700
sleep 0.5
id=$(xdotool search --onlyvisible --name "$b" | head -n 1)
xwd -silent -id "$id" | convert xwd:- "$top/docs/client-board.png"
echo "wrote docs/client-board.png"
