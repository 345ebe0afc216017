#!/usr/bin/env bash
# Voice between two real KelvamC programs in one hub, through KelvamS, each client in a network
# namespace of this test's own, with a sound server of its own, under Xvfb driven by xdotool:
# 张三 (A) calls 李四 (B), both tick "语音"; a 1 kHz tone played into A's microphone is heard at
# B's output. Headsets plugged in during the call and made the desktop's default are used from
# then on, at both ends; when B's goes away, B plays on its speaker again. Nothing is heard at B
# once A clears its box. With KELVAM_SOUND=pipewire the sound servers are PipeWire's.
#   client-voice-e2e.sh PATH/TO/KelvamS PATH/TO/KelvamC
set -euo pipefail
source "$(dirname "$0")/desktop-lib.sh"
inside_desktop "$@"
kelvams=${args[0]} kelvamc=${args[1]}
needed=pulseaudio
[ "${KELVAM_SOUND:-}" = pipewire ] && needed=pipewire-pulse
command -v "$needed" >/dev/null || { echo "SKIPPED: $needed is not installed" >&2; exit 77; }

lab 2
kelvam_request 'Register:pw\x11\xd5\xc5\xc8\xfd\x11\x11\x11\x11'  # 张三
kelvam_request 'Register:pw\x11\xc0\xee\xcb\xc4\x11\x11\x11\x11'  # 李四
call_with_sound
click "$b" "${voice_box[@]}"
click "$a" "${voice_box[@]}"
sleep 1

# The level of a tone played into A's microphone, as B's output has it: $2 Hz played into A's
# sink $3 (1 kHz, micsink), recorded from B's sink $4 (speaker).
heard_at_b() {
    local hz=${2:-1000}
    play_tone a 4 "$hz" "${3:-micsink}" &
    local tone=$!
    sleep 0.5
    record_output b 3 "$work/$1.raw" "${4:-speaker}"
    wait "$tone"
    tone_level "$work/$1.raw" "$hz"
}
# Fails unless level $1 is above $2; $3 says what was heard.
loud() { awk -v level="$1" -v floor="$2" 'BEGIN { exit !(level > floor) }' || fail "$3 at $1"; }

heard=$(heard_at_b heard)
loud "$heard" 0.05 "B heard the tone only"

# B plugs in a headset and makes it the default output: the call goes on in it.
add_sink b headset
headset=$module
sound b pactl set-default-sink headset
sleep 1
loud "$(heard_at_b in-headset 1000 micsink headset)" 0.05 "B's headset heard the tone only"
# A's headset microphone, made the default input: B hears what it picks up, 600 Hz.
add_sink a headsetmic
sound a pactl load-module module-remap-source master=headsetmic.monitor \
    source_name=headsetin >/dev/null
sound a pactl set-default-source headsetin
sleep 1
loud "$(heard_at_b from-headset 600 headsetmic headset)" 0.05 \
    "B heard A's headset microphone only"
# B's headset goes away: B is still there, and plays on its speaker again.
sound b pactl unload-module "$headset"
sound b pactl set-default-sink speaker
sleep 1
window "$b\$" >/dev/null
loud "$(heard_at_b after-headset 600 headsetmic)" 0.05 \
    "after its headset went, B heard the tone only"

# A's box cleared: the same tone no longer reaches B.
click "$a" "${voice_box[@]}"
sleep 1
silent=$(heard_at_b silent 600 headsetmic)
awk -v level="$silent" 'BEGIN { exit !(level < 0.005) }' ||
    fail "B still heard the tone at level $silent with A's voice box clear"
echo "the tone reached B at level $heard, in headsets plugged in during the call and on the speaker
after B's went, and $silent once A's voice box was clear"
