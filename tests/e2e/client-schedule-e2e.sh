#!/usr/bin/env bash
# The schedule and a reminder with the real KelvamC and KelvamS, each in a network namespace of
# this test's own, the client under Xvfb driven by xdotool: 张三 logs on, opens "定时", fills a
# row's date and time by double-clicks, moves the time to the next minute with the picker, types
# a note in Chinese and closes the window; the file "张三.dat" then holds the row byte for byte,
# and the prompt "提醒" shows the note once that minute has come.
#   client-schedule-e2e.sh PATH/TO/KelvamS PATH/TO/KelvamC
set -euo pipefail
source "$(dirname "$0")/desktop-lib.sh"
inside_desktop "$@"
kelvams=${args[0]} kelvamc=${args[1]}

timer_button=(576 317)
# In the schedule window: the first data row's date, time and note cells.
date_cell=(55 33)
time_cell=(146 33)
note_cell=(289 33)
a='^Kelvam-本地IP:10\.0\.1\.2$'


lab 1
kelvam_request 'Register:pw\x11\xd5\xc5\xc8\xfd\x11\x11\x11\x11'  # 张三
start_client client 1
log_on "张三" pw 10.0.1.2
# A minute that does not end while the row is entered, so that "the next one" stays put.
while [ "$(date +%S)" -gt 40 ]; do sleep 1; done
click "$a" "${timer_button[@]}"
window '^定时设置$'
double_click '^定时设置$' "${date_cell[@]}"
double_click '^定时设置$' "${time_cell[@]}"
# The picker lies over the time cell once the double-click has been handled, which a busy
# machine takes its time for: its text is read back through the clipboard until it shows, and
# its minutes are moved one up until it shows the next minute. A click that came before the
# picker, or a key that went to the grid, is thus seen and simply made again.
picker_text() {
    click '^定时设置$' $((time_cell[0] - 15)) "${time_cell[1]}"
    printf '' | xclip -selection clipboard >/dev/null 2>&1
    xdotool key ctrl+a ctrl+c
    sleep 0.2
    xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null || true
}
shown_time= due=
for _ in $(seq 40); do
    shown_time=$(picker_text)
    [[ $shown_time =~ ^[0-9]{2}:[0-9]{2}:[0-9]{2}$ ]] || continue
    [ -n "$due" ] || due=$(date -d "${shown_time:0:5} 1 minute" +%H:%M)
    [ "${shown_time:0:5}" = "$due" ] && break
    # Each read selects the whole text; the click puts the cursor back into the minutes.
    click '^定时设置$' $((time_cell[0] - 15)) "${time_cell[1]}"
    xdotool key Up
done
[ -n "$due" ] && [ "${shown_time:0:5}" = "$due" ] ||
    fail "the time picker shows \"$shown_time\", not the minute after the one it opened on"
click '^定时设置$' "${note_cell[@]}"
type_text "开会，带上报告"
xdotool key Return
sleep 0.3
xdotool key Escape  # closing the window saves the schedule
for _ in $(seq 50); do
    xdotool search --onlyvisible --name '^定时设置$' >/dev/null || break
    sleep 0.1
done
xdotool search --onlyvisible --name '^定时设置$' >/dev/null && fail "the schedule window stayed"

# The file: banner, one row, an empty status, today's date, the time in the next minute, the note.
file="$work/client/$(printf '\xd5\xc5\xc8\xfd' | iconv -f gbk -t utf-8).dat"
[ -f "$file" ] || fail "no schedule file"
s() { printf '06%02x%s' "${#1}" "$(printf '%s' "$1" | hex)"; }
note=$(printf '开会，带上报告' | iconv -f utf-8 -t gbk | hex)
expected="$(s 'Schedule Ver 0.6')0201$(s '')$(s "$(date +%Y-%m-%d)")0608$(printf '%s' "$due" | hex)"
expected+="3a[0-9a-f]{4}06$(printf '%02x' $((${#note} / 2)))${note}"
actual=$(hex <"$file")
grep -Eqx "$expected" <<<"$actual" || fail "the schedule file holds $actual"

# The reminder: the first poll tick within that minute, 30 s apart.
window '^提醒$' 100
[ "$(date +%H:%M)" = "$due" ] || fail "the reminder came at $(date +%H:%M), not at $due"
sleep 0.3
click '^提醒$' 100 50
xdotool key ctrl+a ctrl+c
sleep 0.2
shown=$(xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null || true)
[ "$shown" = "开会，带上报告" ] || fail "the reminder shows \"$shown\""
echo "a row entered in the schedule was saved and its reminder came at $due"
