#!/usr/bin/env bash
# A client that keeps running while its server does not: KelvamS and a real KelvamC (李四), each
# in a network namespace of this test's own. Nobody touches the client after its logon. The
# server restarts, and then is away for a minute; each time a message is left for 李四 while it
# is not back yet, and 李四 must be listed online again by the server and show that board.
#   client-reconnect-e2e.sh PATH/TO/KelvamS PATH/TO/KelvamC
set -euo pipefail
source "$(dirname "$0")/desktop-lib.sh"
inside_desktop "$@"
kelvams=${args[0]} kelvamc=${args[1]}

lab 2
kelvam_request 'Register:pw\x11\xd5\xc5\xc8\xfd\x11\x11\x11\x11'  # 张三
kelvam_request 'Register:pw\x11\xc0\xee\xcb\xc4\x11\x11\x11\x11'  # 李四
b='^Kelvam-本地IP:10\.0\.2\.2$'
lisi=$(hex_of '10.0.2.2\x11\xc0\xee\xcb\xc4\x11')

# Whether the server lists 李四 online from the client's address.
listed() {
    local reply
    reply=$(exec 3<>/dev/tcp/127.0.0.1/6666 && printf 'GetOnline:' >&3 && timeout 1 cat <&3 | hex)
    [[ $reply == *"$lisi"* ]]
}
# Leaves 张三's message $1 (printf %b escapes) for 李四, from the first namespace.
leave_for_lisi() {
    nsenter -t "${spaces[0]}" -n bash -c 'exec 3<>/dev/tcp/10.0.1.1/6666
        printf "%b" "PutMsg:\xc0\xee\xcb\xc4\x11\xd7\xf7\xd5\xdf:\xd5\xc5\xc8\xfd\r\n\xc4\xda\xc8\xdd:$1\r\n\r\n" >&3
        timeout 5 head -c 8 <&3 >/dev/null' sh "$1"
}
# Waits up to 30 s until 李四 is listed again; sets `back_after` to the seconds it took.
back_online() {
    local start=$SECONDS
    until listed; do
        [ $((SECONDS - start)) -lt 30 ] || fail "李四 is not listed online 30 s after $1"
        sleep 0.5
    done
    back_after=$((SECONDS - start))
}
# Waits up to 10 s until 李四's talk board shows $1.
board_shows() {
    for _ in $(seq 20); do
        read_board "$b"
        [[ $board == *"$1"* ]] && return
        sleep 0.5
    done
    fail "李四's board does not show $1: $board"
}

start_client b 2
log_on "李四" pw 10.0.2.2
listed || fail "李四 is not listed after the logon"

stop_server
start_server
leave_for_lisi '\xd6\xd8\xc6\xf4\xd6\xae\xba\xf3'  # 重启之后
back_online "the restart"
restart_back=$back_after
board_shows "内容:重启之后"

stop_server
sleep 60
start_server
leave_for_lisi '\xd2\xbb\xb7\xd6\xd6\xd3\xd6\xae\xba\xf3'  # 一分钟之后
back_online "a minute without the server"
board_shows "内容:一分钟之后"
window "$b"
echo "back online ${restart_back} s after a restart and ${back_after} s after a minute away"
