#!/usr/bin/env bash
# The real KelvamS and KelvamC, each in a network namespace of this test's own, joined by veth
# pairs to the server's: the client, under Xvfb and driven by xdotool, registers a user with a
# Chinese name and logs on; a third namespace then asks the server who is online. No traffic
# leaves the namespaces.
#   client-logon-e2e.sh PATH/TO/KelvamS PATH/TO/KelvamC
set -euo pipefail

if [ "${1:-}" != --inside ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    xvfb-run -a -s "-screen 0 1024x768x24" unshare -rn bash "$0" --inside "$1" "$2" "$work"
    exit
fi
kelvams=$2 kelvamc=$3 work=$4

# GBK bytes of the texts the user types.
name='\xcd\xf5\xd0\xa1\xc3\xf7'  # 王小明
sex='\xc4\xd0'                   # 男, the box's default
memo='\xd1\xd0\xb7\xa2\xb2\xbf'  # 研发部

fail() {
    echo "FAIL: $*" >&2
    echo "--- windows shown:" >&2
    xdotool search --onlyvisible --name . getwindowname %@ >&2 || true
    [ -f "$work/server/Users.Lst" ] && { echo "--- Users.Lst:" >&2; hex <"$work/server/Users.Lst" >&2; }
    for log in "$work"/*.log; do echo "--- $log" >&2; cat "$log" >&2; done
    exit 1
}
hex() { od -An -tx1 -v | tr -d ' \n'; }
hex_of() { printf '%b' "$1" | hex; }

pids=()
cleanup() { kill "${pids[@]}" 2>/dev/null || true; }
trap cleanup EXIT

# Namespace holders: the test's namespaces live as long as these sleep.
namespace() {
    unshare -n sleep 600 >/dev/null 2>&1 &
    pids+=($!)
    echo $!
}
# Joins namespace $1 to this one as subnet 10.0.$2.0/24: this end .1, the other .2.
join() {
    ip link add "s$2" type veth peer name "p$2"
    ip link set "p$2" netns "$1"
    ip addr add "10.0.$2.1/24" dev "s$2"
    ip link set "s$2" up
    nsenter -t "$1" -n sh -c "ip link set lo up && ip addr add 10.0.$2.2/24 dev p$2 && ip link set p$2 up"
}
# Waits up to 20 s for a visible window whose name matches $1.
window() {
    timeout 20 xdotool search --sync --onlyvisible --name "$1" >/dev/null || fail "no window $1"
    sleep 0.3
}
# Clicks at ($2, $3) in the visible window whose name matches $1, as the user would.
click() {
    local id
    id=$(xdotool search --onlyvisible --name "$1" | head -n 1)
    xdotool mousemove --window "$id" "$2" "$3" click 1
    sleep 0.2
}

ip link set lo up
client_ns=$(namespace)
query_ns=$(namespace)
sleep 0.2
join "$client_ns" 1
join "$query_ns" 2

mkdir -p "$work"/server "$work"/client/config "$work"/client/runtime "$work"/server-runtime
chmod 700 "$work"/client/runtime "$work"/server-runtime
(cd "$work/server" && exec env -u DISPLAY XDG_RUNTIME_DIR="$work/server-runtime" "$kelvams") \
    >"$work/server.log" 2>&1 &
pids+=($!)
# The address an administrator would have stored for this user.
printf '[General]\nHostIP=10.0.1.1\n' >"$work/client/config/Kq.conf"
(cd "$work/client" && exec nsenter -t "$client_ns" -n env XDG_CONFIG_HOME="$work/client/config" \
    XDG_RUNTIME_DIR="$work/client/runtime" "$kelvamc") >"$work/client.log" 2>&1 &
pids+=($!)

window '^登录$'
click '^登录$' 170 100  # the register button
window '^注册$'
click '^注册$' 100 17  # the name box
xdotool type --delay 50 "王小明"
xdotool key Tab
xdotool type mima1
xdotool key Tab
xdotool type mima1
xdotool key Tab
xdotool type --delay 50 "研发部"
click '^注册$' 150 140  # the OK button
window '^提示$'
xdotool key Return
sleep 0.5
click '^登录$' 100 24  # the name box
xdotool type --delay 50 "王小明"
xdotool key Return  # the Enter key moves on to the password box
xdotool type mima1
xdotool key Return Return  # on to the logon button, which it then presses
window '^Kelvam-本地IP:10\.0\.1\.2$'

# A second copy ends at once, silently, and the first goes on.
windows_before=$(xdotool search --onlyvisible --name . | wc -l)
(cd "$work/client" && nsenter -t "$client_ns" -n env XDG_CONFIG_HOME="$work/client/config" \
    XDG_RUNTIME_DIR="$work/client/runtime" timeout 10 "$kelvamc") >"$work/second.log" 2>&1 ||
    fail "the second copy ended with $?"
[ "$(xdotool search --onlyvisible --name . | wc -l)" -eq "$windows_before" ] ||
    fail "the second copy left a window"
xdotool search --onlyvisible --name '^Kelvam-本地IP:' >/dev/null || fail "the first copy went"

# The registration as the server keeps it: banner, one user, the name, a password digest and
# never the password, the sex, the remark and an empty board.
banner=$(printf 'BrisolanServer Ver 0.517 1999.07.10' | hex)
digest_head=$(printf '$argon2id$' | hex)
record="^0623${banner}0201"
record+="06$(printf '%02x' 6)$(hex_of "$name")06[0-9a-f]{2}${digest_head}([0-9a-f]{2})+"
record+="0602$(hex_of "$sex")0606$(hex_of "$memo")0600$"
users=$(hex <"$work/server/Users.Lst")
grep -Eq "$record" <<<"$users" || fail "Users.Lst holds $users"
grep -q "$(hex_of mima1)" <<<"$users" && fail "the password is stored in the clear"

# The client's address as the server saw it, from the third namespace.
reply=$(nsenter -t "$query_ns" -n bash -c \
    'exec 3<>/dev/tcp/10.0.2.1/6666; printf GetOnline: >&3; timeout 2 cat <&3 || true' | hex)
entry="$(hex_of '10.0.1.2\x11')$(hex_of "$name\\x11$sex\\x11$memo\\x11\\x12")"
grep -Eq "^$(hex_of Online:)($(hex_of NewMsg)|$(hex_of OldMsg))${entry}$" <<<"$reply" ||
    fail "GetOnline: answered $reply"

# The logon stored the address it reached the server at.
grep -qx 'HostIP=10.0.1.1' "$work/client/config/Kq.conf" || fail "stored $(cat "$work/client/config/Kq.conf")"
echo "registered and logged on over the namespaces"
