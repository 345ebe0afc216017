#!/usr/bin/env bash
# What an eavesdropper on the LAN gets: the real KelvamS and two real KelvamC programs (张三 A,
# 李四 B), each client in a network namespace of this test's own with a sound server of its
# own, under Xvfb driven by xdotool, while both clients' links are captured. A and B log on, A
# leaves B a message and B fetches its board, A calls B, they trade talk lines and A speaks a
# tone that B hears. Every stream on ports 6666 and 5555 is TLS from its first byte, and no
# password, message, board or talk line crosses either link in GBK or UTF-8.
#   client-capture-e2e.sh PATH/TO/KelvamS PATH/TO/KelvamC
set -euo pipefail
source "$(dirname "$0")/desktop-lib.sh"
inside_desktop "$@"
kelvams=${args[0]} kelvamc=${args[1]}
command -v pulseaudio >/dev/null || { echo "SKIPPED: pulseaudio is not installed" >&2; exit 77; }

lab 2
kelvam_request 'Register:mima-zhang\x11\xd5\xc5\xc8\xfd\x11\x11\x11\x11'  # 张三
kelvam_request 'Register:mima-li\x11\xc0\xee\xcb\xc4\x11\x11\x11\x11'     # 李四
start_sound a
start_sound b
capture_link s1 "$work/a.pcap"
a_capture=$capture
capture_link s2 "$work/b.pcap"
b_capture=$capture

a='^Kelvam-本地IP:10\.0\.1\.2'
b='^Kelvam-本地IP:10\.0\.2\.2'
start_client b 2
log_on "李四" mima-li 10.0.2.2
start_client a 1
log_on "张三" mima-zhang 10.0.1.2

leave_message "$a\$" "李四" "明天开会" "三楼"
fetch_board "$b\$" "作者:张三" 45
[[ $board == *明天开会* ]] || fail "B's board shows: $board"

dial_row "$a" 1 李四
say "$a" "你好我是张三"
heard_once "$b" "张三:你好我是张三"
say "$b" "收到请讲"
heard_once "$a" "李四:收到请讲"

click "$b" "${voice_box[@]}"
click "$a" "${voice_box[@]}"
sleep 1
play_tone a 4 1000 &
tone=$!
sleep 0.5
record_output b 3 "$work/heard.raw"
wait "$tone"
level=$(tone_level "$work/heard.raw" 1000)
awk -v level="$level" 'BEGIN { exit !(level > 0.05) }' || fail "B heard the tone only at $level"

kill "$a_capture" "$b_capture"
wait "$a_capture" "$b_capture" 2>/dev/null || true
python3 "$(dirname "$0")/tls-streams.py" 6666,5555 "$work/a.pcap" "$work/b.pcap" \
    >"$work/streams.txt" || fail "$(cat "$work/streams.txt")"
cat "$work/streams.txt"
# Voice is 16 kB a second; what A spoke for four seconds crossed inside TLS.
voice=$(sed -n 's/^port 5555: \([0-9]*\) bytes.*/\1/p' "$work/streams.txt")
[ "$voice" -gt 40000 ] || fail "only $voice bytes crossed port 5555"
crossed=$(cat "$work/a.pcap" "$work/b.pcap" | hex)
for secret in mima-zhang mima-li 明天开会 三楼 你好我是张三 收到请讲; do
    for form in "$secret" "$(printf '%s' "$secret" | iconv -f UTF-8 -t GBK)"; do
        grep -q "$(printf '%s' "$form" | hex)" <<<"$crossed" &&
            fail "\"$secret\" crossed a link in the clear"
    done
done
echo "log-on, board, talk lines and voice crossed both links inside TLS only"
