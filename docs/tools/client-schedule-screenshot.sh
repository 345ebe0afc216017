#!/usr/bin/env bash
# Takes docs/client-schedule.png: the schedule window with three rows entered through it, and the
# reminder prompt of the first row when its minute comes. KelvamS and KelvamC, each in a network
# namespace of its own, under Xvfb, driven with xdotool; about a minute and a half. Needs
# x11-apps and imagemagick besides the project's packages.
set -euo pipefail
source "$(dirname "$0")/desktop-tool.sh"

a='^Kelvam-本地IP:10\.0\.1\.2$'
s='^定时设置$'

# Row $1 of the schedule: today's date, the time now plus $2 minutes, the note $3.
enter_row() {
    local y=$((33 + 22 * ($1 - 1)))
    double_click "$s" 55 "$y"
    double_click "$s" 146 "$y"
    click "$s" 131 "$y"  # the picker's minutes
    for _ in $(seq "$2"); do xdotool key Up; done
    sleep 0.3
    click "$s" 289 "$y"
    type_text "$3"
    xdotool key Return
    sleep 0.3
}

lab 1
kelvam_request 'Register:pw\x11\xd5\xc5\xc8\xfd\x11\x11\x11\x11'  # 张三
start_client client 1
log_on "张三" pw 10.0.1.2
while [ "$(date +%S)" -gt 30 ]; do sleep 1; done
click "$a" 576 317  # 定时
window "$s"
enter_row 1 1 "项目周会，三楼会议室"
xdotool key ctrl+Insert
enter_row 2 20 "给李四回电话"
xdotool key ctrl+Insert
enter_row 3 45 "提交测试报告"
click "$s" 289 33
snap "$s" "$work/schedule.png"
xdotool key Escape
window '^提醒$' 100
snap '^提醒$' "$work/prompt.png"
convert "$work/schedule.png" -size 12x250 xc:white "$work/prompt.png" -gravity north +append \
    "$top/docs/client-schedule.png"
echo "wrote docs/client-schedule.png"
