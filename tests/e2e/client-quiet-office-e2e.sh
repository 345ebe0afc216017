#!/usr/bin/env bash
# A quiet office with the timings the programs ship with, none shortened: KelvamS and three real
# KelvamC (张三, 李四, 王五), each in a network namespace of this test's own. After the log-ons
# nothing changes for more than three poll periods; all the while each client keeps the one
# connection to the server it had, and the server lists all three.
#   client-quiet-office-e2e.sh PATH/TO/KelvamS PATH/TO/KelvamC
set -euo pipefail
source "$(dirname "$0")/desktop-lib.sh"
inside_desktop "$@"
kelvams=${args[0]} kelvamc=${args[1]}

names=('\xd5\xc5\xc8\xfd' '\xc0\xee\xcb\xc4' '\xcd\xf5\xce\xe5')  # 张三 李四 王五
shown=(张三 李四 王五)
# Three poll periods of 30 s and some: a client that counted a standing poll as overdue lost
# its connection within the first.
quiet_seconds=100

lab 3
for name in "${names[@]}"; do
    kelvam_request "Register:pw\\x11${name}\\x11\\x11\\x11\\x11"
done

# The connections to the server that namespace $1 holds, as "local peer" pairs.
connections_of() {
    nsenter -t "${spaces[$1 - 1]}" -n ss -tnH state established '( dport = :6666 )' |
        awk '{print $3, $4}' | sort
}
# Whether the server lists every one of the three online now.
all_listed() {
    local reply n
    reply=$(exec 3<>/dev/tcp/127.0.0.1/6666 && printf 'GetOnline:' >&3 && timeout 1 cat <&3 | hex)
    for n in 0 1 2; do
        [[ $reply == *"$(hex_of "${names[n]}")"* ]] || return 1
    done
}

for n in 1 2 3; do
    start_client "c$n" "$n"
    log_on "${shown[n - 1]}" pw "10.0.$n.2"
done

# Each client's presence connection, once the logon dialog's has gone.
declare -A held
for n in 1 2 3; do
    start=$SECONDS
    until [ "$(connections_of "$n" | wc -l)" -eq 1 ]; do
        [ $((SECONDS - start)) -lt 20 ] || fail "client $n holds no single connection to the server"
        sleep 0.2
    done
    held[$n]=$(connections_of "$n")
done
all_listed || fail "the server does not list all three after their log-ons"

start=$SECONDS
while [ $((SECONDS - start)) -lt "$quiet_seconds" ]; do
    for n in 1 2 3; do
        now=$(connections_of "$n")
        [ "$now" = "${held[$n]}" ] ||
            fail "client $n changed its connection after $((SECONDS - start)) s of quiet: " \
                "'${held[$n]}' became '$now'"
    done
    all_listed || fail "a user left the list after $((SECONDS - start)) s of quiet"
    sleep 2
done
for n in 1 2 3; do
    window "^Kelvam-本地IP:10\\.0\\.$n\\.2\$"
done
echo "three clients kept their connections through ${quiet_seconds} s of quiet"
