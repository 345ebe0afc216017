#!/usr/bin/env bash
# The real KelvamS and KelvamC, each in a network namespace of this test's own, joined by veth
# pairs to the server's: the client, under Xvfb and driven by xdotool, registers a user with a
# Chinese name and logs on; a third namespace then asks the server who is online. No traffic
# leaves the namespaces.
#   client-logon-e2e.sh PATH/TO/KelvamS PATH/TO/KelvamC
set -euo pipefail
source "$(dirname "$0")/desktop-lib.sh"
inside_desktop "$@"
kelvams=${args[0]} kelvamc=${args[1]}

# GBK bytes of the texts the user types.
name='\xcd\xf5\xd0\xa1\xc3\xf7'  # 王小明
sex='\xc4\xd0'                   # 男, the box's default
memo='\xd1\xd0\xb7\xa2\xb2\xbf'  # 研发部

lab 2  # the client's namespace, then the third party's
# What crosses the client's link to the server, from its first byte.
capture_link s1 "$work/link.raw"
start_client client 1

window '^登录$'
click '^登录$' 170 100  # the register button
window '^注册$'
click '^注册$' 100 17  # the name box
type_text "王小明"
xdotool key Tab
xdotool type mima1
xdotool key Tab
xdotool type mima1
xdotool key Tab
type_text "研发部"
click '^注册$' 150 140  # the OK button
window '^提示$'
xdotool key Return
sleep 0.5
log_on "王小明" mima1 10.0.1.2

# A second copy ends at once, silently, and the first goes on.
windows_before=$(xdotool search --onlyvisible --name . | wc -l)
run_client client 1 timeout 10 >"$work/second.log" 2>&1 ||
    fail "the second copy ended with $?"
[ "$(xdotool search --onlyvisible --name . | wc -l)" -eq "$windows_before" ] ||
    fail "the second copy left a window"
xdotool search --onlyvisible --name '^Kelvam-本地IP:' >/dev/null || fail "the first copy went"

# The registration as the server keeps it: banner, one user, the name, a password digest and
# never the password, the sex, the remark and an empty board; the journal is folded into the
# file within seconds of the last change.
banner=$(printf 'BrisolanServer Ver 0.517 1999.07.10' | hex)
digest_head=$(printf '$argon2id$' | hex)
record="^0623${banner}0201"
record+="0606$(hex_of "$name")06[0-9a-f]{2}${digest_head}([0-9a-f]{2})+"
record+="0602$(hex_of "$sex")0606$(hex_of "$memo")0600$"
for _ in $(seq 100); do
    users=$(hex <"$work/server/Users.Lst" 2>/dev/null || true)
    grep -Eq "$record" <<<"$users" && break
    sleep 0.1
done
grep -Eq "$record" <<<"$users" || fail "Users.Lst holds $users"
grep -q "$(hex_of mima1)" <<<"$users" && fail "the password is stored in the clear"

# The client's address as the server saw it, from the third namespace.
reply=$(nsenter -t "${spaces[1]}" -n bash -c \
    'exec 3<>/dev/tcp/10.0.2.1/6666; printf GetOnline: >&3; timeout 2 cat <&3 || true' | hex)
entry="$(hex_of '10.0.1.2\x11')$(hex_of "$name\\x11$sex\\x11$memo\\x11\\x12")"
grep -Eq "^$(hex_of Online:)($(hex_of NewMsg)|$(hex_of OldMsg))${entry}$" <<<"$reply" ||
    fail "GetOnline: answered $reply"

# The logon stored the address it reached the server at.
grep -qx 'HostIP=10.0.1.1' "$work/client/config/Kq.conf" ||
    fail "stored $(cat "$work/client/config/Kq.conf")"
# Inside TLS on the link: the password and the name appear nowhere in what crossed it, in GBK,
# UTF-8 or any case, while the handshake did; the server's key is pinned for its address.
kill "$capture"
wait "$capture" || true
[ "$(wc -c <"$work/link.raw")" -gt 1000 ] || fail "the capture holds nothing"
crossed=$(hex <"$work/link.raw")
grep -q "$(hex_of '\x16\x03')" <<<"$crossed" || fail "no TLS handshake crossed the link"
for secret in mima1 MIMA1 "$name" "$(printf '王小明' | hex | sed 's/../\\x&/g')"; do
    grep -q "$(hex_of "$secret")" <<<"$crossed" && fail "\"$secret\" crossed the link in the clear"
done
fingerprint=$(sed -n 's/^KelvamS key fingerprint (SHA-256): //p' "$work/server.log" | head -n 1)
[ -n "$fingerprint" ] || fail "the server printed no fingerprint"
grep -qx "10.0.1.1=$fingerprint" "$work/client/config/Kq.conf" ||
    fail "the client pinned no key: $(cat "$work/client/config/Kq.conf")"
echo "registered and logged on over the namespaces, inside TLS, the server's key pinned"
