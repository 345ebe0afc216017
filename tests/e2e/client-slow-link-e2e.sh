#!/usr/bin/env bash
# Long messages over slow links: KelvamS and three KelvamC (张三 A, 李四 B, 王五 C), each client in
# a network namespace of this test's own, joined to the server's by a veth pair (MTU 1500)
# slowed to 1 Mbit/s both ways, so every long message crosses in many segments. A message of
# 56 KB (near the 64 KiB one message may hold), sent in one write, is answered "发送成功" once
# and nothing else; B logs on and is
# shown that board whole; A and C call B, and a talk line of 3,200 bytes from A reaches B and C
# whole, once each.
#   client-slow-link-e2e.sh PATH/TO/KelvamS PATH/TO/KelvamC
set -euo pipefail
source "$(dirname "$0")/desktop-lib.sh"
inside_desktop "$@"
kelvams=${args[0]} kelvamc=${args[1]}
command -v tc >/dev/null || { echo "SKIPPED: tc is not installed" >&2; exit 77; }

lab 3
for n in 1 2 3; do
    shape_link "$n" "${spaces[n - 1]}" 1mbit
done
kelvam_request 'Register:pw\x11\xd5\xc5\xc8\xfd\x11\x11\x11\x11'  # 张三
kelvam_request 'Register:pw\x11\xc0\xee\xcb\xc4\x11\x11\x11\x11'  # 李四
kelvam_request 'Register:pw\x11\xcd\xf5\xce\xe5\x11\x11\x11\x11'  # 王五
a='^Kelvam-本地IP:10\.0\.1\.2'
b='^Kelvam-本地IP:10\.0\.2\.2'
c='^Kelvam-本地IP:10\.0\.3\.2'

# 1,000 lines of 56 bytes: 56,000 bytes of message text, "第00001行 line 00001 ..." in GBK.
lines=1000
{
    printf 'PutMsg:\xc0\xee\xcb\xc4\x11\xd7\xf7\xd5\xdf:\xd5\xc5\xc8\xfd\r\n\xc4\xda\xc8\xdd:'
    for i in $(seq -f %05g "$lines"); do
        printf '\xb5\xda%s\xd0\xd0 line %s of a long message over a slow link\r\n' "$i" "$i"
    done
    printf '\r\n'
} >"$work/message"
expected=$(for i in $(seq -f %05g "$lines"); do
    printf '第%s行 line %s of a long message over a slow link\n' "$i" "$i"
done)

# From A's namespace, in one write; then "GetTime:", whose answer comes after any answer that
# a piece of the message would have drawn. Read byte by byte, so nothing is read past.
nsenter -t "${spaces[0]}" -n bash -c '
    exec 3<>/dev/tcp/10.0.1.1/6666
    cat "$1" >&3
    timeout 60 dd bs=1 count=8 status=none <&3
    printf GetTime: >&3
    timeout 10 dd bs=1 count=19 status=none <&3' sh "$work/message" >"$work/replies"
[[ $(hex <"$work/replies") =~ ^$(hex_of '\xb7\xa2\xcb\xcd\xb3\xc9\xb9\xa6')(3[0-9]|2d|20|3a)+$ ]] &&
    [ "$(wc -c <"$work/replies")" -eq 27 ] ||
    fail "the message of $(wc -c <"$work/message") bytes was answered: $(hex <"$work/replies")"

# B logs on, and the board comes with the log-on.
start_client b 2
log_on "李四" pw 10.0.2.2
for _ in $(seq 60); do
    read_board "$b"
    [[ $board == *"第${lines}行"* ]] && break
    sleep 0.5
done
[ "${board#*内容:}" = "$expected" ] ||
    fail "B's board of ${#board} characters is not the message: ...${board: -200}"

start_client c 3
log_on "王五" pw 10.0.3.2
start_client a 1
log_on "张三" pw 10.0.1.2
dial_row "$a" 1 李四
dial_row "$c" 1 李四

# 1,600 Chinese characters, pasted into A's talk line and sent with Enter.
long=$(for i in $(seq 100); do printf '这是一句很长的话，说了又说%03d' "$i"; done)
printf '%s' "$long" >"$work/line"
xclip -quiet -selection clipboard -i "$work/line" >/dev/null 2>&1 &
pids+=($!)
sleep 0.3
click "$a" "${talk_line[@]}"
xdotool key ctrl+a ctrl+v
sleep 0.3
xdotool key Return
heard_once "$b" "张三:$long"
heard_once "$c" "张三:$long"
echo "a 256 KiB message answered once and shown whole; a 3,200-byte line heard whole by two"
