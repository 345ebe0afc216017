#!/usr/bin/env bash
# Mouth-to-ear latency of the voice link with the real programs and sound servers. 张三 (A) has
# called 李四 (B), both with "语音" ticked; B's microphone hears B's own output, so what A says
# comes back to A once through the hub. 25 clicks a second apart are played into A's microphone
# while A's microphone and A's output are recorded on A's sound server; half of each click's
# round trip is the one-way latency. Median and 95th percentile on stdout, then what each
# listener's playback took, trimmed and dropped.
#   bench/voice-latency.sh [--jitter MS [--stall]] [--file SIZE [--rate MB]]
#                                                       (after scripts/test.sh has built build/)
# --jitter: A's connection to B's hub runs through a relay that holds every frame a random 0 to
# MS ms, both ways, keeping their order. --stall: the relay also holds everything for 300 ms
# once, between the 12th and the 13th click; the clicks before, just after and from 2 s after
# are then reported apart.
# --file: A sends B a file of SIZE random bytes ("发送文件…" in A's grid menu, "是" in B's
# question) just before the clicks, so that it flows between the two programs, inside TLS, all
# the while they are measured; how far it had come when the clicks ended is reported.
# --rate: what files may take in a call, in MB/s, for both programs ("Files/RateInCall"; 0 for
# no limit); the programs' default otherwise.
# The two recordings may start a few milliseconds apart: that offset is measured first, with a
# click played into both sinks at once, and taken off.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/tests/e2e/desktop-lib.sh"
inside_desktop "$@"
jitter='' stall='' file='' rate=''
while [ ${#args[@]} -gt 0 ]; do
    case ${args[0]} in
    --jitter) jitter=${args[1]} args=("${args[@]:2}") ;;
    --stall) stall=yes args=("${args[@]:1}") ;;
    --file) file=${args[1]} args=("${args[@]:2}") ;;
    --rate) rate=${args[1]} args=("${args[@]:2}") ;;
    *) echo "usage: $0 [--jitter MS [--stall]] [--file SIZE [--rate MB]]" >&2 && exit 2 ;;
    esac
done
kelvams="$top/build/server/KelvamS" kelvamc="$top/build/client/KelvamC"
onsets="$top/build/bench/click_onsets"
source "$top/scripts/kelvam-request.sh"

clicks=25

# $2 clicks played into sink $1 of A's server while A's microphone and output are recorded into
# $work/mic.raw and $work/ear.raw. Silence plays into both sinks all along, so that both
# recordings run from their start.
clicks_recorded() {
    local keep=() at_a=(env XDG_RUNTIME_DIR="$work/a/runtime" HOME="$work/a")
    "${at_a[@]}" pacat --raw --rate=8000 --channels=1 --format=s16le -d micsink </dev/zero &
    keep+=($!)
    "${at_a[@]}" pacat --raw --rate=8000 --channels=1 --format=s16le -d speaker </dev/zero &
    keep+=($!)
    sleep 0.5
    "${at_a[@]}" parec --raw --rate=8000 --channels=1 --format=s16le --latency-msec=10 \
        -d micsink.monitor >"$work/mic.raw" &
    keep+=($!)
    "${at_a[@]}" parec --raw --rate=8000 --channels=1 --format=s16le --latency-msec=10 \
        -d speaker.monitor >"$work/ear.raw" &
    keep+=($!)
    sleep 0.5
    sox -q -n -t raw -r 8000 -e signed -b 16 -c 1 - synth 0.02 sine 1000 vol 0.8 pad 0 0.98 \
        repeat $(($2 - 1)) | sound a pacat --raw --rate=8000 --channels=1 --format=s16le -d "$1"
    sleep 1
    kill "${keep[@]}"
    wait "${keep[@]}" 2>/dev/null || true
}
# Each click's number and round trip in milliseconds, a line each: the first onset in ear.raw
# from shortly before the click's onset in mic.raw (the two recordings' offset may be
# negative) up to the next click's. A click that did not come back is left out, so that the
# one after it is still paired with its own return: paired in order, one lost click made every
# later one seem half a second late.
differences() {
    awk 'FNR == 1 { file++ }
        file == 1 { mic[++clicks] = $1 }
        file == 2 { ear[++heard] = $1 }
        END {
            j = 1
            for (i = 1; i <= clicks; i++) {
                until = i < clicks ? mic[i + 1] : mic[i] + 1000
                while (j <= heard && ear[j] < mic[i] - 100) j++
                if (j <= heard && ear[j] < until) printf "%d %.1f\n", i, ear[j++] - mic[i]
            }
        }' <("$onsets" "$work/mic.raw") <("$onsets" "$work/ear.raw")
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Bytes B holds of the file: its part files while it comes, the file once it is whole.
file_held() {
    du -sb --apparent-size "$work/b/downloads" | cut -f1
}
# A sends the file to B (row 1 of A's grid), and B says yes.
send_file() {
    local id
    id=$(xdotool search --onlyvisible --name "$a" | head -n 1)
    # shellcheck disable=SC2046
    xdotool windowraise "$id" mousemove --window "$id" $(row 1) click 3
    sleep 0.5
    xdotool key Down Return  # "发送文件…", the menu's first
    # With no window manager, keys go where the pointer is unless a window is given the focus.
    window '^发送文件$'
    id=$(xdotool search --onlyvisible --name '^发送文件$' | head -n 1)
    xdotool windowraise "$id" windowfocus --sync "$id"
    xdotool type "$work/big.bin"
    xdotool key Return
    window '^接收文件$'
    id=$(xdotool search --onlyvisible --name '^接收文件$' | head -n 1)
    xdotool windowraise "$id" windowfocus --sync "$id"
    xdotool key alt+y
    for _ in $(seq 100); do
        [ "$(file_held)" -gt 0 ] && return
        sleep 0.1
    done
    fail "the file did not start"
}

lab 2
if [ -n "$jitter" ]; then
    # This namespace routes between the clients: A's connection to B's hub is turned to the
    # relay here, which carries it on to B.
    "$top/build/bench/voice_link" jitter 5600 10.0.2.2 5555 "$jitter" 2>"$work/relay.log" &
    relay=$!
    pids+=("$relay")
    iptables -t nat -A PREROUTING -p tcp -s 10.0.1.2 -d 10.0.2.2 --dport 5555 \
        -j REDIRECT --to-ports 5600
fi
kelvam_request 'Register:pw\x11\xd5\xc5\xc8\xfd\x11\x11\x11\x11'  # 张三
kelvam_request 'Register:pw\x11\xc0\xee\xcb\xc4\x11\x11\x11\x11'  # 李四
if [ -n "$file" ]; then
    head -c "$file" /dev/urandom >"$work/big.bin"
    # B receives into a folder of the bench's own.
    mkdir -p "$work/b/config" "$work/b/downloads"
    printf '[General]\nHostIP=10.0.2.1\n[Files]\nFolder=%s\n' "$work/b/downloads" \
        >"$work/b/config/Kq.conf"
    if [ -n "$rate" ]; then
        echo "RateInCall=$rate" >>"$work/b/config/Kq.conf"
        mkdir -p "$work/a/config"
        printf '[General]\nHostIP=10.0.1.1\n[Files]\nRateInCall=%s\n' "$rate" \
            >"$work/a/config/Kq.conf"
    fi
fi
start_sound a
start_sound b echo
sound a pactl load-module module-combine-sink sink_name=both slaves=micsink,speaker >/dev/null
# PipeWire may take a new sink for the default; A plays on its speaker.
sound a pactl set-default-sink speaker
call_b_from_a

clicks_recorded both 5
offset=$(differences | cut -d' ' -f2 | median)
echo "offset of the two recordings: $offset ms (taken off below)"

click "$b" "${voice_box[@]}"
click "$a" "${voice_box[@]}"
sleep 1
if [ -n "$stall" ]; then
    # The clicks start 1 s into the recording, a second apart.
    (sleep 12.5 && kill -USR1 "$relay") &
fi
[ -n "$file" ] && send_file
clicks_recorded micsink "$clicks"
[ -n "$file" ] && echo "the file: $(file_held) of $(stat -c %s "$work/big.bin") bytes at B when the clicks ended"
# Unticking the boxes ends playback, and each client logs what its playback took.
click "$a" "${voice_box[@]}"
click "$b" "${voice_box[@]}"
sleep 1
# Each click that came back, its number and one-way figure; with $1 and $2, clicks $1 to $2 only.
one_way() {
    differences | awk -v offset="$offset" -v from="${1:-1}" -v to="${2:-$clicks}" \
        '$1 >= from && $1 <= to { printf "%d %.1f\n", $1, ($2 - offset) / 2 }'
}
# $2 clicks were played.
summary() {
    cut -d' ' -f2 | sort -n | awk -v what="$1" -v played="$2" '{ v[NR] = $1 } END {
        if (NR == 0) { print what ": no clicks came back"; exit 1 }
        printf "%s: clicks=%d lost=%d median=%.1f ms p95=%.1f ms min=%.1f ms max=%.1f ms\n",
            what, NR, played - NR, v[int((NR + 1) / 2)], v[int(NR * 0.95 + 0.5)], v[1], v[NR] }'
}
echo "mouth to ear (half of A's microphone to B and back to A's output):"
one_way | summary "all" "$clicks"
if [ -n "$stall" ]; then
    one_way 1 12 | summary "before the stall" 12
    one_way 13 14 | summary "up to 2 s after it" 2
    one_way 15 | summary "from 2 s after it" $((clicks - 14))
fi
for name in a b; do
    echo "$name: $(grep -h '^voice played' "$work/$name.log" | tail -n 1)"
done
