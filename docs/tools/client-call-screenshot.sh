#!/usr/bin/env bash
# Takes docs/client-call.png: two main windows side by side in a call, 张三 (left) having
# called 李四 (right), with a few talk lines each way and voice on in both ("语音" ticked, each
# client with a sound server of its own). KelvamS and two KelvamC, each in a network
# namespace of its own, under Xvfb, driven with xdotool. Needs x11-apps and imagemagick besides
# the project's packages.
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
a='^Kelvam-本地IP:10\.0\.1\.2'
b='^Kelvam-本地IP:10\.0\.2\.2'

start_sound a
start_sound b
start_client b 2
log_on "李四" pw 10.0.2.2
start_client a 1
log_on "张三" pw 10.0.1.2
sleep 2  # the first poll fills 张三's grid: 李四 in row 1
double_click_row "$a$" 1
window "${a}正与李四连接\$"
say "$a" "李四，下午的测试报告好了吗？"
say "$b" "好了，马上发给你。"
say "$a" "好的，三点在三楼见。"
say "$b" "收到"
click "$a" 393 345  # 语音
click "$b" 393 345
click "$a" "${talk_line[@]}"
click "$b" "${talk_line[@]}"

# Each window on its own, under a bar with its caption, then the two side by side with a gap.
snap "$a" "$work/a.png"
snap "$b" "$work/b.png"
convert "$work/a.png" -size 12x385 xc:white "$work/b.png" +append "$top/docs/client-call.png"
echo "wrote docs/client-call.png"
