#!/usr/bin/env bash
# Ten participants in one hub, all talking: ten KelvamC, each in a network namespace and with a
# sound server of its own, under Xvfb, call user1 (whose hub they meet in) and tick "语音"; a
# tone plays into every microphone for the given time. Then every box is cleared and, from each
# chat connection's own counters (ss), the frames each client sent and received are set against
# each other: every listener should receive every frame the other nine sent. Also the CPU time
# of each client process.
#   bench/voice-room.sh [seconds, default 60]     (after scripts/test.sh has built build/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/tests/e2e/desktop-lib.sh"
inside_desktop "$@"
kelvams="$top/build/server/KelvamS" kelvamc="$top/build/client/KelvamC"
seconds=${args[0]:-60}
source "$top/scripts/kelvam-request.sh"

voice_box=(393 345)
count=10
frame=801
caption() { echo "^Kelvam-本地IP:10\\.0\\.$1\\.2(正|\$)"; }
# Bytes sent and received on client N's chat connection: "sent received".
chat_bytes() {
    nsenter -t "${spaces[$1 - 1]}" -n ss -Htni state established '( dport = :5555 )' |
        grep -o 'bytes_sent:[0-9]*\|bytes_received:[0-9]*' | cut -d: -f2 | paste -sd' '
}
client_pid() {
    local process
    for process in $(pgrep -x KelvamC); do
        [ "$(readlink "/proc/$process/cwd")" = "$work/u$1" ] && echo "$process" && return
    done
}
cpu_ms() {
    [ -n "$1" ] || fail "a client is gone"
    awk -v tck="$(getconf CLK_TCK)" '{ print int(($14 + $15) * 1000 / tck) }' "/proc/$1/stat"
}

lab "$count"
for n in $(seq "$count"); do
    kelvam_request "Register:pw\\x11user$n\\x11\\x11\\x11\\x11"
done
for n in $(seq "$count"); do
    start_sound "u$n"
    start_client "u$n" "$n"
    log_on "user$n" pw "10.0.$n.2"
done
sleep 2
for n in $(seq 2 "$count"); do
    double_click_row "$(caption "$n")" 1
    window "^Kelvam-本地IP:10\\.0\\.$n\\.2正与user1连接\$"
done

declare -A before_sent before_received before_cpu
for n in $(seq "$count"); do
    read -r sent received < <(chat_bytes "$n")
    before_sent[$n]=$sent before_received[$n]=$received
    before_cpu[$n]=$(cpu_ms "$(client_pid "$n")")
done
tones=()
for n in $(seq "$count"); do
    click "$(caption "$n")" "${voice_box[@]}"
    play_tone "u$n" $((seconds + 15)) $((400 + 50 * n)) &
    tones+=($!)
done
sleep "$seconds"
for n in $(seq "$count"); do
    click "$(caption "$n")" "${voice_box[@]}"
done
sleep 2  # what is on its way arrives
total_sent=0
declare -A sent_frames received_frames
for n in $(seq "$count"); do
    read -r sent received < <(chat_bytes "$n")
    sent_frames[$n]=$(((sent - before_sent[$n]) / frame))
    received_frames[$n]=$(((received - before_received[$n]) / frame))
    total_sent=$((total_sent + sent_frames[$n]))
done
echo "client  sent  received  expected  lost  cpu"
for n in $(seq "$count"); do
    expected=$((total_sent - sent_frames[$n]))
    cpu=$(($(cpu_ms "$(client_pid "$n")") - before_cpu[$n]))
    printf 'user%-3s %5d %9d %9d %5d  %d ms\n' "$n" "${sent_frames[$n]}" "${received_frames[$n]}" \
        "$expected" $((expected - received_frames[$n])) "$cpu"
done
kill "${tones[@]}" 2>/dev/null || true
