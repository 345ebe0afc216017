#!/usr/bin/env bash
# Echo of the far end's own voice through a client on loudspeakers, with the real programs and
# sound servers. 张三 (A) has called 李四 (B), both with "语音" ticked. A's microphone hears A's
# loudspeaker 30 ms late, as a laptop's does. B speaks (amplitude-modulated pink noise, 12 s) and B's output
# records what comes back; the echo return is its level against what B said, in dB, over the
# last 8 s (an echo canceller's first seconds are its learning).
#   bench/voice-echo.sh [--no-role | --canceller]     (after scripts/test.sh has built build/)
# By default A's PulseAudio has module-filter-heuristics and module-filter-apply loaded, as
# Debian's default configuration loads them: a stream that asks for the echo canceller gets one.
# --no-role: A's client runs with other stream properties set by the user (media.role=music
# filter.want=none), which it keeps: the same call without asking. --canceller: the canceller is
# set up as A's default devices instead, as a desktop that turns it on for everything has it
# (PipeWire has no filter modules: with KELVAM_SOUND=pipewire, A has no canceller without this). What A's streams
# carry and where they play is printed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/tests/e2e/desktop-lib.sh"
inside_desktop "$@"
kelvams="$top/build/server/KelvamS" kelvamc="$top/build/client/KelvamC"

lab 2
kelvam_request 'Register:pw\x11\xd5\xc5\xc8\xfd\x11\x11\x11\x11'  # 张三
kelvam_request 'Register:pw\x11\xc0\xee\xcb\xc4\x11\x11\x11\x11'  # 李四
start_sound a
start_sound b
# A's room: what A's loudspeaker plays reaches A's microphone 30 ms later.
sound a pactl load-module module-loopback source=speaker.monitor sink=micsink \
    latency_msec=30 >/dev/null
sound a pactl set-default-source micsink.monitor
own=()
case ${args[0]:-} in
--canceller)
    sound a pactl load-module module-echo-cancel source_master=micsink.monitor sink_master=speaker \
        source_name=ec_source sink_name=ec_sink >/dev/null
    sound a pactl set-default-sink ec_sink
    sound a pactl set-default-source ec_source
    ;;
*)
    if [ "${KELVAM_SOUND:-pulseaudio}" = pulseaudio ]; then
        sound a pactl load-module module-filter-heuristics >/dev/null
        sound a pactl load-module module-filter-apply >/dev/null
    fi
    if [ "${args[0]:-}" = --no-role ]; then
        own=(env "PULSE_PROP=media.role=music filter.want=none")
    fi
    ;;
esac
call_b_from_a "${own[@]}"
click "$b" "${voice_box[@]}"
click "$a" "${voice_box[@]}"
sleep 2
echo "A's streams:"
sound a pactl list sink-inputs | grep -E 'Sink:|media.role|filter.want' | sed 's/^\s*/  playback /'
sound a pactl list source-outputs | grep -B30 'application.name = "QtPulseAudio' |
    grep -E 'Source:|media.role|filter.want' | sed 's/^\s*/  capture /' || true
sound a pactl list short sinks | sed 's/^/  sink /'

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
