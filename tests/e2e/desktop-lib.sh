# Sourced by the scripts that run KelvamS and KelvamC in network namespaces of their own under
# Xvfb: the end-to-end tests and the screenshot tools. They set `kelvams` and `kelvamc`, the
# programs, and call `inside_desktop "$@"` first. The requests to the server (kelvam_request)
# and the namespaces' links come with it.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/namespace-lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/kelvam-request.sh"

# Places in the main window at its design size (596 x 359 inside the frame): the talk panel
# starts right of the splitter at 171 and 301 down, the status panel 332 down.
msg_button=(542 316)
sign=(512 344)
clear_button=(559 344)
talk_board=(371 150)
talk_line=(360 317)
dial_in=(453 345)
voice_box=(393 345)
# Row N of the online grid (row 1 is the first user), in the name column.
row() { echo 40 $((10 + 20 * $1)); }
# In the leave-message dialog (393 x 132).
recipient_box=(110 11)
message_box=(150 60)
send_button=(314 12)

# Runs the calling script again as root of a fresh user and network namespace (the server's),
# on an Xvfb display of its own, with a temporary folder; there it returns with the folder in
# `work` and the script's arguments in `args`. The script is the first process of a process
# namespace of its own, so when it ends, however it ends, the kernel ends everything it
# started, a sound server that no longer answers signals too. The programs reach the display
# through its socket file, since its abstract socket belongs to the first network namespace:
# Xvfb picks a free display itself and keeps its socket file in a folder of this run's own.
inside_desktop() {
    if [ "${1:-}" = --inside ]; then
        work=$2
        args=("${@:3}")
        pids=()
        trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
        return
    fi
    local folder xvfb status=0 tool
    for tool in Xvfb xdotool xclip; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIPPED: $tool is not installed" >&2
            exit 77
        fi
    done
    if ! unshare -rnm --pid --fork --mount-proc true 2>/dev/null; then
        echo "SKIPPED: this machine makes no user, network and process namespaces" >&2
        exit 77
    fi
    # The display's socket file lies in a folder of this run's own, so that a display going
    # down elsewhere, which removes its socket file by number, never takes this one's: desktop
    # tests can run side by side. So does its abstract socket, in a network namespace of this
    # run's own: another run's display of the same number held it, and this one's then came
    # up without its socket file, unreachable. Every run's display thus has the same number,
    # and the X server writes its compiled keymap to a file named by that number in a shared
    # folder: two runs starting together overwrote each other's, and one display died with
    # "Failed to activate virtual core keyboard". That folder is this run's own as well.
    if [ "${KELVAM_OWN_X_FOLDER:-}" != 1 ]; then
        mkdir -p /tmp/.X11-unix 2>/dev/null || true
        KELVAM_OWN_X_FOLDER=1 exec unshare -rmn --propagation private bash -c \
            'mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix &&
             { [ ! -d /var/lib/xkb ] || mount -t tmpfs tmpfs /var/lib/xkb; } &&
             exec bash "$0" "$@"' "$0" "$@"
    fi
    # The programs go on the display; a platform setting from the caller would hide them.
    unset QT_QPA_PLATFORM
    folder=$(mktemp -d)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$folder/display" \
        2>"$folder/xvfb.log" &
    xvfb=$!
    for _ in $(seq 100); do
        [ -s "$folder/display" ] && break
        sleep 0.1
    done
    DISPLAY=":$(cat "$folder/display")" XAUTHORITY=/dev/null \
        unshare -rnm --pid --fork --kill-child --mount-proc bash "$0" --inside "$folder" "$@" ||
        status=$?
    kill "$xvfb"
    wait "$xvfb" || true
    rm -rf "$folder"
    exit "$status"
}

hex() { od -An -tx1 -v | tr -d ' \n'; }
# The bytes of a printf %b text, as hex.
hex_of() { printf '%b' "$1" | hex; }

fail() {
    echo "FAIL: $*" >&2
    echo "--- windows shown:" >&2
    xdotool search --onlyvisible --name . getwindowname %@ >&2 || true
    if [ -f "$work/server/Users.Lst" ]; then
        echo "--- Users.Lst:" >&2
        hex <"$work/server/Users.Lst" >&2
        echo >&2
    fi
    for log in "$work"/*.log; do
        echo "--- $log" >&2
        cat "$log" >&2
    done
    exit 1
}

# Makes $1 more network namespaces, each held by a sleeping process whose id goes to `spaces`,
# joins the Nth to this one by a veth pair as subnet 10.0.N.0/24 (this end .1, the other .2),
# routes between them through this one, and starts KelvamS here, in $work/server.
lab() {
    ip link set lo up
    spaces=()
    local n
    for n in $(seq "$1"); do
        unshare -n sleep 600 >/dev/null 2>&1 &
        pids+=($!)
        spaces+=($!)
    done
    sleep 0.2
    for n in $(seq "$1"); do
        join_namespace "$n" "${spaces[n - 1]}"
    done
    start_server
}

# Starts KelvamS here, in $work/server, and waits until it listens; its id goes to `server_pid`.
start_server() {
    mkdir -p "$work/server" "$work/server-runtime"
    chmod 700 "$work/server-runtime"
    (cd "$work/server" && exec env -u DISPLAY XDG_RUNTIME_DIR="$work/server-runtime" "$kelvams") \
        >>"$work/server.log" 2>&1 &
    server_pid=$!
    pids+=("$server_pid")
    wait_for_server || fail "the server does not listen"
}
# Writes every frame that crosses interface $1 of this namespace to the file $2, in pcap form,
# until the process in `capture` is ended: a packet socket needs no more than the namespace's
# own rights (tcpdump insists on a user of its own, which a user namespace cannot switch to).
capture_link() {
    python3 -c '
import socket, struct, sys, time
packets = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.ntohs(3))
packets.bind((sys.argv[1], 0))
out = open(sys.argv[2], "wb", buffering=0)
out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))  # Ethernet frames
print("listening", flush=True)
while True:
    frame = packets.recv(65535)
    now = time.time()
    out.write(struct.pack("<IIII", int(now), int(now % 1 * 1e6), len(frame), len(frame)) + frame)
' "$1" "$2" >"$2.log" 2>&1 &
    capture=$!
    pids+=("$capture")
    for _ in $(seq 100); do grep -q listening "$2.log" && return; sleep 0.1; done
    fail "no capture on $1: $(cat "$2.log")"
}
# Stops KelvamS as its service would (SIGTERM) and waits until it has gone.
stop_server() {
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
}

# Runs KelvamC as $1 in namespace N = $2 of the lab, with settings, data and runtime folders of its
# own and the server address 10.0.N.1 stored; further arguments go before the program (for
# instance timeout 10).
run_client() {
    local home="$work/$1" n=$2
    shift 2
    mkdir -p "$home/config" "$home/runtime"
    chmod 700 "$home/runtime"
    # Written once: what the client stores in it (the server's key) stays, as on a desk.
    [ -f "$home/config/Kq.conf" ] ||
        printf '[General]\nHostIP=10.0.%s.1\n' "$n" >"$home/config/Kq.conf"
    (cd "$home" && exec nsenter -t "${spaces[n - 1]}" -n env XDG_CONFIG_HOME="$home/config" \
        XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" "$@" "$kelvamc")
}
# The same in the background; the program's own id goes to `pids`, so the end of the test
# ends it.
start_client() {
    local name=$1
    run_client "$@" >"$work/$name.log" 2>&1 &
    pids+=($!)
    local child
    for _ in $(seq 50); do
        child=$(pgrep -P "$!" | head -n 1) && [ -n "$child" ] && break
        sleep 0.05
    done
    [ -n "${child:-}" ] && pids+=("$child")
}

# Waits up to $2 s (20 by default) for a visible window whose name matches $1.
# A search fails now and then when a window goes away while xdotool looks at it (BadWindow, as
# a dialog closes): it is simply asked again.
window() {
    local start=$SECONDS
    until xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; do
        [ $((SECONDS - start)) -lt "${2:-20}" ] || fail "no window $1"
        sleep 0.1
    done
    sleep 0.3
}
# Clicks at ($2, $3) in the visible window whose name matches $1, as the user would; the
# window is raised first, since with no window manager windows open on top of each other.
click() {
    local id
    id=$(xdotool search --onlyvisible --name "$1" | head -n 1)
    [ -n "$id" ] || fail "no window $1 to click"
    xdotool windowraise "$id" mousemove --window "$id" "$2" "$3" click 1
    sleep 0.2
}

# Types the lines $1... into the focused box, Enter between them, and reads the box back through
# the clipboard, typing it all again when a character went missing: xdotool maps a spare key
# for each character the keyboard map lacks (all the Chinese ones), and a program may see the
# key before the new map. Not for password boxes, which do not copy.
type_text() {
    local expected delay line
    expected=$(printf '%s\n' "$@")
    # Slower at each try: a program the machine keeps busy may read a key only after xdotool
    # has mapped the spare key to the next character.
    for delay in 50 150 400 800; do
        xdotool key ctrl+a
        xdotool type --delay "$delay" "$1"
        for line in "${@:2}"; do
            xdotool key Return
            xdotool type --delay "$delay" "$line"
        done
        xdotool key ctrl+a ctrl+c
        sleep 0.2
        [ "$(xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null)" = "$expected" ] && return
    done
    fail "typing $* did not come through"
}

# Logs on as $1 with password $2 through the logon dialog, with the Enter key, and waits for
# the home caption with this client's address $3.
log_on() {
    window '^登录$'
    click '^登录$' 100 24  # the name box
    type_text "$1"
    xdotool key Return  # the Enter key moves on to the password box
    xdotool type "$2"
    xdotool key Return Return  # on to the logon button, which it then presses
    window "^Kelvam-本地IP:${3//./\\.}\$"
}

# From the main window named $1, leaves a message for $2 of the lines $3...: "留言", the
# recipient typed over the box's text, the lines with Enter between them, "发送".
leave_message() {
    local from=$1 to=$2
    shift 2
    click "$from" "${msg_button[@]}"
    window '^消息$'
    click '^消息$' "${recipient_box[@]}"
    type_text "$to"
    click '^消息$' "${message_box[@]}"
    type_text "$@"
    click '^消息$' "${send_button[@]}"
}

# In the main window named $1, clicks the place of the new-message sign and reads the talk
# board back through the clipboard, again and again for up to $3 s, until the board holds $2.
# Clicks while the sign is hidden do nothing. Sets `board`, and `lit_after`: the seconds from
# the call to the click that fetched the board.
fetch_board() {
    local start=$SECONDS
    board=
    while [ $((SECONDS - start)) -le "$3" ]; do
        lit_after=$((SECONDS - start))
        click "$1" "${sign[@]}"
        sleep 0.5
        click "$1" "${talk_board[@]}"
        xdotool key ctrl+a ctrl+c
        sleep 0.2
        board=$(xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null || true)
        [[ $board == *"$2"* ]] && return
    done
}

# Double-clicks at ($2, $3) in the visible window whose name matches $1, raised first.
double_click() {
    local id
    id=$(xdotool search --onlyvisible --name "$1" | head -n 1)
    [ -n "$id" ] || fail "no window $1 to double-click"
    xdotool windowraise "$id" mousemove --window "$id" "$2" "$3" click --repeat 2 --delay 80 1
    sleep 0.3
}
# Double-clicks row $2 of the online grid in the main window named $1.
double_click_row() {
    # shellcheck disable=SC2046
    double_click "$1" $(row "$2")
}
# Double-clicks row $2 in the main window named $1 (a caption pattern without its end) until it
# calls $3. The grid fills with the first poll, about a second after the log-on, and a
# double-click on a row still empty only moves the focus; a filled one has the caption within
# two seconds.
dial_row() {
    local start=$SECONDS
    until xdotool search --onlyvisible --name "$1正与$3连接\$" >/dev/null 2>&1; do
        [ $((SECONDS - start)) -lt 20 ] || fail "$1 never called $3 from row $2"
        double_click_row "$1\$" "$2"
        for _ in $(seq 20); do
            xdotool search --onlyvisible --name "$1正与$3连接\$" >/dev/null 2>&1 && break 2
            sleep 0.1
        done
    done
    sleep 0.3
}
# With 张三 and 李四 registered, each with a sound server of its own: 李四 logs on in namespace 2
# and 张三 in namespace 1, and 张三 calls 李四, whose hub accepts. Sets `a` and `b` to the two
# main windows' names (without the end of the caption, which the call changes).
call_with_sound() {
    start_sound a
    start_sound b
    call_b_from_a
}
# The same, with the sound servers started already; arguments go before A's program (as to
# run_client).
call_b_from_a() {
    a='^Kelvam-本地IP:10\.0\.1\.2'
    b='^Kelvam-本地IP:10\.0\.2\.2'
    start_client b 2
    log_on "李四" pw 10.0.2.2
    start_client a 1 "$@"
    log_on "张三" pw 10.0.1.2
    dial_row "$a" 1 李四
}
# Writes the visible window whose name matches $1 to the picture $2, under a bar that shows its
# caption (there is no window manager to draw title bars). Needs x11-apps and imagemagick.
snap() {
    local id
    id=$(xdotool search --onlyvisible --name "$1" | head -n 1)
    xdotool windowraise "$id" mousemove 1000 700  # windows lie on top of each other
    sleep 0.3
    xwd -silent -id "$id" | convert xwd:- -background '#dde4ee' -gravity north -splice 0x26 \
        -font /usr/share/fonts/truetype/wqy/wqy-zenhei.ttc -pointsize 14 -fill black \
        -gravity northwest -annotate +8+5 "$(xdotool getwindowname "$id")" "$2"
}
# Types $2 into the talk line of the main window named $1 and presses Enter.
say() {
    click "$1" "${talk_line[@]}"
    type_text "$2"
    xdotool key Return
    sleep 0.3
}
# The talk board of the main window named $1, read through the clipboard into `board`.
read_board() {
    click "$1" "${talk_board[@]}"
    xdotool key ctrl+a ctrl+c
    sleep 0.2
    board=$(xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null || true)
}
# Waits up to 10 s until the talk board of $1 holds the line $2, then fails unless it holds it
# exactly once.
heard_once() {
    local count=0
    for _ in $(seq 20); do
        read_board "$1"
        count=$(grep -cxF "$2" <<<"$board" || true)
        [ "$count" -ge 1 ] && break
        sleep 0.5
    done
    [ "$count" -eq 1 ] || fail "$1 shows \"$2\" $count times; its board: $board"
}

# Sound without hardware for client $1: a PulseAudio of its own in the client's runtime folder,
# with two null sinks: "speaker", the default output, and "micsink", whose monitor, remapped as
# "loopmic", is the default input (Qt lists no monitor sources). What is played into "micsink"
# is what the client's microphone hears; "speaker.monitor" is what the client plays. With $2 =
# echo, the microphone hears the client's own output instead.
# Starts a sound server of client $1's own with two null sinks, "speaker" (the default output)
# and "micsink", and the default input "loopmic", which hears micsink; with $2 = echo it hears
# the speaker instead. PulseAudio, or PipeWire with its PulseAudio service (Debian's desktop
# default) where KELVAM_SOUND=pipewire.
start_sound() {
    local home="$work/$1" mic=micsink
    [ "${2:-}" = echo ] && mic=speaker
    mkdir -p "$home/runtime"
    chmod 700 "$home/runtime"
    # A session bus of the client's own, if any: where one would be launched for the display,
    # every client's sound server would ask it for the same names and all but the first would
    # end.
    local alone=(env -u DISPLAY DBUS_SESSION_BUS_ADDRESS="unix:path=$home/runtime/no-bus"
        XDG_RUNTIME_DIR="$home/runtime" HOME="$home")
    if [ "${KELVAM_SOUND:-pulseaudio}" = pipewire ]; then
        # PipeWire's session manager ends without a session bus: it gets one of its own.
        dbus-daemon --session --nofork --address="unix:path=$home/runtime/no-bus" \
            >"$work/$1-bus.log" 2>&1 &
        pids+=($!)
        wait_for_file "$home/runtime/no-bus"
        local part
        for part in pipewire wireplumber pipewire-pulse; do
            "${alone[@]}" "$part" >"$work/$1-$part.log" 2>&1 &
            pids+=($!)
            [ "$part" = pipewire ] && wait_for_file "$home/runtime/pipewire-0"
        done
        wait_for_sound "$1"
        # With no sound card, nothing would drive the graph: each null sink keeps its own time.
        sound "$1" pactl load-module module-null-sink sink_name=speaker \
            sink_properties=node.driver=true >/dev/null
        sound "$1" pactl load-module module-null-sink sink_name=micsink \
            sink_properties=node.driver=true >/dev/null
        sound "$1" pactl load-module module-remap-source master="$mic.monitor" \
            source_name=loopmic >/dev/null
    else
        "${alone[@]}" pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
            --load="module-native-protocol-unix auth-anonymous=1" \
            --load="module-null-sink sink_name=speaker" --load="module-null-sink sink_name=micsink" \
            --load="module-remap-source master=$mic.monitor source_name=loopmic" \
            >"$work/$1-pulse.log" 2>&1 &
        pids+=($!)
        wait_for_sound "$1"
    fi
    sound "$1" pactl set-default-sink speaker || fail "no sound server for $1"
    sound "$1" pactl set-default-source loopmic
}
wait_for_file() {
    for _ in $(seq 100); do
        [ -e "$1" ] && return
        sleep 0.1
    done
}
wait_for_sound() {
    for _ in $(seq 100); do
        sound "$1" pactl info >/dev/null 2>&1 && return
        sleep 0.1
    done
}
# Runs a command against client $1's sound server.
sound() {
    local name=$1
    shift
    XDG_RUNTIME_DIR="$work/$name/runtime" HOME="$work/$name" "$@"
}
# Plays a sine of $3 Hz for $2 s into client $1's microphone (or into sink $4).
play_tone() {
    sox -q -n -t raw -r 8000 -e signed -b 16 -c 1 - synth "$2" sine "$3" vol 0.5 |
        sound "$1" pacat --raw --rate=8000 --channels=1 --format=s16le -d "${4:-micsink}"
}
# Adds the null sink $2 to client $1's sound server, as a headset plugged in; its module's
# number goes to `module`, for unloading it.
add_sink() {
    local driver=()
    [ "${KELVAM_SOUND:-pulseaudio}" = pipewire ] && driver=(sink_properties=node.driver=true)
    module=$(sound "$1" pactl load-module module-null-sink sink_name="$2" "${driver[@]}")
}
# Records $2 s of what client $1 plays (on sink $4, the speaker by default) into the file $3
# (raw, 8000 Hz, mono, 16-bit).
record_output() {
    sound "$1" timeout "$2" parec --raw --rate=8000 --channels=1 --format=s16le \
        -d "${4:-speaker}.monitor" >"$3" || true
}
# The RMS level (0 to 1) of the recording $1 within 100 Hz of $2 Hz (1 kHz by default).
tone_level() {
    local hz=${2:-1000}
    sox -t raw -r 8000 -e signed -b 16 -c 1 "$1" -n sinc $((hz - 100))-$((hz + 100)) stat 2>&1 |
        awk '/^RMS +amplitude/ {print $3}'
}
