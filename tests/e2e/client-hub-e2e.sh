#!/usr/bin/env bash
# Calls and talk lines between three real KelvamC programs (张三 A, 李四 B, 王五 C) and KelvamS,
# each in a network namespace of this test's own, routed through the server's, the clients
# under Xvfb driven by xdotool: A and C call B and are accepted, so all three meet in B's hub;
# a line typed by A reaches B and C once each, and B's line A and C. Then B clears its dial-in
# box and A calls again: refused, A is told so and goes home, and A's next line reaches nobody.
# Last, A calls a user at whose address no hub listens, and is home again after 25.92 s.
#   client-hub-e2e.sh PATH/TO/KelvamS PATH/TO/KelvamC
set -euo pipefail
source "$(dirname "$0")/desktop-lib.sh"
inside_desktop "$@"
kelvams=${args[0]} kelvamc=${args[1]}

never_heard() {
    read_board "$1"
    grep -qF "$2" <<<"$board" && fail "$1 heard \"$2\"; its board: $board"
    return 0
}
# Whether the chat connection of the client in namespace $1 stands on its own hub.
at_home() {
    nsenter -t "${spaces[$1 - 1]}" -n ss -Htn state established "dst 10.0.$1.2:5555" | grep -q .
}

lab 4
kelvam_request 'Register:pw\x11\xd5\xc5\xc8\xfd\x11\x11\x11\x11'  # 张三
kelvam_request 'Register:pw\x11\xc0\xee\xcb\xc4\x11\x11\x11\x11'  # 李四
kelvam_request 'Register:pw\x11\xcd\xf5\xce\xe5\x11\x11\x11\x11'  # 王五
kelvam_request 'Register:pw\x11silent\x11\x11\x11\x11'
# "silent" is online from the fourth namespace, where no hub listens.
nsenter -t "${spaces[3]}" -n bash -c \
    'exec 3<>/dev/tcp/10.0.4.1/6666; printf "Login:silent\x11pw" >&3; timeout 5 head -c 8 <&3' \
    >/dev/null
a='^Kelvam-本地IP:10\.0\.1\.2'
b='^Kelvam-本地IP:10\.0\.2\.2'
c='^Kelvam-本地IP:10\.0\.3\.2'

# The online lists in logon order: silent, 李四, 王五, 张三.
start_client b 2
log_on "李四" pw 10.0.2.2
start_client c 3
log_on "王五" pw 10.0.3.2
start_client a 1
log_on "张三" pw 10.0.1.2

dial_row "$a" 2 李四
dial_row "$c" 2 李四
# B accepted both: its chat connection went home again each time.
for _ in $(seq 50); do at_home 2 && break; sleep 0.1; done
at_home 2 || fail "B's chat connection is not on its own hub"

say "$a" "你好，我是张三"
heard_once "$b" "张三:你好，我是张三"
heard_once "$c" "张三:你好，我是张三"
heard_once "$a" "张三:你好，我是张三"
say "$b" "收到"
heard_once "$a" "李四:收到"
heard_once "$c" "李四:收到"

# B no longer takes calls; A calls again and is refused.
click "$b" "${dial_in[@]}"
double_click_row "$a" 2
window '^提示$'
xdotool key Return
window "$a\$"
for _ in $(seq 50); do at_home 1 && break; sleep 0.1; done
at_home 1 || fail "A's chat connection did not go home after the refusal"
say "$a" "还在吗"
sleep 1
never_heard "$b" "还在吗"
never_heard "$c" "还在吗"

# Nobody answers at silent's address: A waits out the call and is home again, caption as it was.
start=$SECONDS
double_click_row "$a" 1
for _ in $(seq 50); do at_home 1 || break; sleep 0.1; done
at_home 1 && fail "A's chat connection stayed home during the call"
for _ in $(seq 400); do at_home 1 && break; sleep 0.1; done
waited=$((SECONDS - start))
at_home 1 || fail "A did not come home from the unanswered call"
[ "$waited" -ge 24 ] && [ "$waited" -le 32 ] || fail "the unanswered call ended after $waited s"
window "$a\$"
echo "three clients met in one hub; the refused call and the unanswered one (${waited} s) ended at home"
