#!/usr/bin/env bash
# Voice between two real KelvamC programs in one hub, through KelvamS, each client in a network
# namespace of this test's own, with a sound server of its own, under Xvfb driven by xdotool:
# 张三 (A) calls 李四 (B), both tick "语音"; a 1 kHz tone played into A's microphone is heard at
# B's output, and nothing is heard there once A clears its box.
#   client-voice-e2e.sh PATH/TO/KelvamS PATH/TO/KelvamC
set -euo pipefail
source "$(dirname "$0")/desktop-lib.sh"
inside_desktop "$@"
kelvams=${args[0]} kelvamc=${args[1]}
command -v pulseaudio >/dev/null || { echo "SKIPPED: pulseaudio is not installed" >&2; exit 77; }

lab 2
kelvam_request 'Register:pw\x11\xd5\xc5\xc8\xfd\x11\x11\x11\x11'  # 张三
kelvam_request 'Register:pw\x11\xc0\xee\xcb\xc4\x11\x11\x11\x11'  # 李四
call_with_sound
click "$b" "${voice_box[@]}"
click "$a" "${voice_box[@]}"
sleep 1

# The level of a 1 kHz tone played into A's microphone, as B's output has it.
heard_at_b() {
    play_tone a 4 1000 &
    local tone=$!
    sleep 0.5
    record_output b 3 "$work/$1.raw"
    wait "$tone"
    tone_level "$work/$1.raw"
}

heard=$(heard_at_b heard)
awk -v level="$heard" 'BEGIN { exit !(level > 0.05) }' ||
    fail "B heard the tone at level $heard only"

# A's box cleared: the same tone no longer reaches B.
click "$a" "${voice_box[@]}"
sleep 1
silent=$(heard_at_b silent)
awk -v level="$silent" 'BEGIN { exit !(level < 0.005) }' ||
    fail "B still heard the tone at level $silent with A's voice box clear"
echo "the tone reached B at level $heard, and $silent once A's voice box was clear"
