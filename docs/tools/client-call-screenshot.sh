#!/usr/bin/env bash
# Takes docs/client-call.png: two main windows side by side in a call, 张三 (left) having
# called 李四 (right), with a few talk lines each way and voice on in both ("语音" ticked, each
# client with a sound server of its own). KelvamS and two KelvamC, each in a network
# namespace of its own, under Xvfb, driven with xdotool. Needs x11-apps and imagemagick besides
# the project's packages.
set -euo pipefail
source "$(dirname "$0")/desktop-tool.sh"

lab 2
# 张三, 男, 研发部 and 李四, 女, 测试组
kelvam_request 'Register:pw\x11\xd5\xc5\xc8\xfd\x11\xc4\xd0\x11\xd1\xd0\xb7\xa2\xb2\xbf\x11\x11'
kelvam_request 'Register:pw\x11\xc0\xee\xcb\xc4\x11\xc5\xae\x11\xb2\xe2\xca\xd4\xd7\xe9\x11\x11'
call_with_sound
say "$a" "李四，下午的测试报告好了吗？"
say "$b" "好了，马上发给你。"
say "$a" "好的，三点在三楼见。"
say "$b" "收到"
click "$a" "${voice_box[@]}"
click "$b" "${voice_box[@]}"
click "$a" "${talk_line[@]}"
click "$b" "${talk_line[@]}"

# Each window on its own, under a bar with its caption, then the two side by side with a gap.
snap "$a" "$work/a.png"
snap "$b" "$work/b.png"
convert "$work/a.png" -size 12x385 xc:white "$work/b.png" +append "$top/docs/client-call.png"
echo "wrote docs/client-call.png"
