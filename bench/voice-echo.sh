#!/usr/bin/env bash
# Echo of the far end's own voice through a client on loudspeakers, with the real programs and
# sound servers. 张三 (A) has called 李四 (B), both with "语音" ticked. A's microphone hears A's
# loudspeaker, as a laptop's does. B speaks (amplitude-modulated pink noise, 12 s) and B's output
# records what comes back; the echo return is its level against what B said, in dB, over the
# last 8 s (an echo canceller's first seconds are its learning).
#   bench/voice-echo.sh [--canceller]     (after scripts/test.sh has built build/)
# --canceller: A's sound server has its echo canceller set up as the default devices, as a
# desktop that turns it on has it (PulseAudio's module-echo-cancel, or PipeWire's where
# KELVAM_SOUND=pipewire). The role A's streams carry is printed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/tests/e2e/desktop-lib.sh"
inside_desktop "$@"
kelvams="$top/build/server/KelvamS" kelvamc="$top/build/client/KelvamC"

lab 2
kelvam_request 'Register:pw\x11\xd5\xc5\xc8\xfd\x11\x11\x11\x11'  # 张三
kelvam_request 'Register:pw\x11\xc0\xee\xcb\xc4\x11\x11\x11\x11'  # 李四
start_sound a echo
start_sound b
if [ "${args[0]:-}" = --canceller ]; then
    sound a pactl load-module module-echo-cancel source_master=loopmic sink_master=speaker \
        source_name=ec_source sink_name=ec_sink >/dev/null
    sound a pactl set-default-sink ec_sink
    sound a pactl set-default-source ec_source
fi
call_b_from_a
click "$b" "${voice_box[@]}"
click "$a" "${voice_box[@]}"
sleep 2
echo "A's streams:"
sound a pactl list sink-inputs | grep -E 'media.role' | sed 's/^\s*/  playback /'
sound a pactl list source-outputs | grep -E 'media.role = "phone"' | sed 's/^\s*/  capture /'

record() {
    sound b parec --raw --rate=8000 --channels=1 --format=s16le -d "$1.monitor" >"$work/$2.raw" &
    pids+=($!)
}
record micsink said
record speaker back
sleep 0.5
sox -q -n -t raw -r 8000 -e signed -b 16 -c 1 - synth 12 pinknoise vol 0.5 tremolo 3 90 |
    sound b pacat --raw --rate=8000 --channels=1 --format=s16le -d micsink
sleep 0.5
kill "${pids[@]: -2}"
wait "${pids[@]: -2}" 2>/dev/null || true
# The RMS level of the last 8 s of the speech in a recording.
level() {
    sox -t raw -r 8000 -e signed -b 16 -c 1 "$work/$1.raw" -n trim 4.5 8 stat 2>&1 |
        awk '/^RMS +amplitude/ {print $3}'
}
said=$(level said) back=$(level back)
awk -v said="$said" -v back="$back" 'BEGIN {
    printf "B said at RMS %.4f; came back at RMS %.5f: echo return %.1f dB\n", said, back,
        (back > 0 ? 20 * log(back / said) / log(10) : -120) }'
