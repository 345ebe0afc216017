#!/usr/bin/env bash
# Takes the client's pictures in docs/: client-logon.png, client-register.png, client-main.png
# (李四 just logged on) and client-board.png (张三 online too, and the message 张三 left for 李四
# on 李四's talk board). KelvamS and two KelvamC, each in a network namespace of its own, under
# Xvfb, driven with xdotool. Needs x11-apps and imagemagick besides the project's packages;
# takes about 40 s, for the client's 30-second poll.
set -euo pipefail
source "$(dirname "$0")/desktop-tool.sh"

# The window whose name matches $1, into docs/$2.
shot() {
    window "$1"
    local id
    id=$(xdotool search --onlyvisible --name "$1" | head -n 1)
    xdotool mousemove 1000 700
    sleep 0.3
    xwd -silent -id "$id" | convert xwd:- "$top/docs/$2"
}

lab 2
# 张三, 男, 研发部 and 李四, 女, 测试组
kelvam_request 'Register:pw\x11\xd5\xc5\xc8\xfd\x11\xc4\xd0\x11\xd1\xd0\xb7\xa2\xb2\xbf\x11\x11'
kelvam_request 'Register:pw\x11\xc0\xee\xcb\xc4\x11\xc5\xae\x11\xb2\xe2\xca\xd4\xd7\xe9\x11\x11'
a='^Kelvam-本地IP:10\.0\.1\.2$'
b='^Kelvam-本地IP:10\.0\.2\.2$'

start_client b 2
shot '^登录$' client-logon.png
click '^登录$' 170 100  # 注册
shot '^注册$' client-register.png
xdotool key Escape
sleep 0.5
log_on "李四" pw 10.0.2.2
sleep 2  # the first poll, a second after the logon, fills the grid
shot "$b" client-main.png

start_client a 1
log_on "张三" pw 10.0.1.2
leave_message "$a" "李四" "下午三点在三楼开会，带上测试报告。"
fetch_board "$b" "张三" 45
[[ $board == *张三* ]] || fail "no board shown"
click "$b" "${talk_board[@]}"  # ends the selection that read the board
click "$b" 40 30               # and moves the focus to the grid's first row
shot "$b" client-board.png
echo "wrote docs/client-*.png"
