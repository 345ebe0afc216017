#!/usr/bin/env bash
# Takes docs/client-board.png: the main window of 李四 with 张三 online too and the message board
# 张三 has just left for 李四 on the talk board. KelvamS and two KelvamC, each in a network
# namespace of its own, under Xvfb, driven with xdotool. Needs x11-apps and imagemagick besides
# the project's packages; takes about 40 s, for the client's 30-second poll.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)

if [ "${1:-}" != --inside ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    xvfb-run -a -s "-screen 0 1024x768x24" unshare -rn bash "$0" --inside "$work"
    echo "wrote docs/client-board.png"
    exit
fi
work=$2 kelvams="$top/build/server/KelvamS" kelvamc="$top/build/client/KelvamC"
source "$top/tests/e2e/desktop-lib.sh"
source "$top/scripts/kelvam-request.sh"

ip link set lo up
a_ns=$(namespace)
b_ns=$(namespace)
sleep 0.2
join "$a_ns" 1
join "$b_ns" 2
start_server
# 张三, 男, 研发部 and 李四, 女, 测试组
kelvam_request 'Register:pw\x11\xd5\xc5\xc8\xfd\x11\xc4\xd0\x11\xd1\xd0\xb7\xa2\xb2\xbf\x11\x11'
kelvam_request 'Register:pw\x11\xc0\xee\xcb\xc4\x11\xc5\xae\x11\xb2\xe2\xca\xd4\xd7\xe9\x11\x11'
a='^Kelvam-本地IP:10\.0\.1\.2$'
b='^Kelvam-本地IP:10\.0\.2\.2$'
start_client "$b_ns" b 2
log_on "李四" pw 10.0.2.2
start_client "$a_ns" a 1
log_on "张三" pw 10.0.1.2

click "$a" 542 316  # 留言
window '^消息$'
click '^消息$' 110 11
xdotool key ctrl+a
xdotool type --delay 50 "李四"
click '^消息$' 150 60
xdotool type --delay 50 "下午三点在三楼开会，带上测试报告。"
click '^消息$' 314 12  # 发送

# Once 李四's sign lights, a click on it shows the board.
for _ in $(seq 40); do
    click "$b" 512 344
    click "$b" 371 150
    xdotool key ctrl+a ctrl+c
    sleep 0.2
    [[ $(xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null || true) == *张三* ]] && break
    sleep 1
done
click "$b" 200 200  # a cell of the grid, to leave the talk board unselected
xdotool mousemove 1000 700
sleep 0.5
id=$(xdotool search --onlyvisible --name "$b" | head -n 1)
xwd -silent -id "$id" | convert xwd:- "$top/docs/client-board.png"
