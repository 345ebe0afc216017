# Sourced by the end-to-end scripts that run KelvamS and KelvamC in network namespaces of their
# own under Xvfb. The sourcing script runs as root of a fresh user and network namespace (the
# server's) and sets `work`, a folder of its own, and `kelvamc`.

pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT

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

# Makes a network namespace, held by a sleeping process whose id it prints.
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

# Starts KelvamS in $work/server.
start_server() {
    mkdir -p "$work/server" "$work/server-runtime"
    chmod 700 "$work/server-runtime"
    (cd "$work/server" && exec env -u DISPLAY XDG_RUNTIME_DIR="$work/server-runtime" "$kelvams") \
        >"$work/server.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/6666) 2>/dev/null && return; sleep 0.1; done
    fail "the server does not listen"
}

# Runs KelvamC as user $2 in namespace $1 with settings and runtime folders of its own, the
# server address 10.0.$3.1 stored; further arguments go before the program (e.g. timeout 10).
run_client() {
    local ns=$1 home="$work/$2" subnet=$3
    shift 3
    mkdir -p "$home/config" "$home/runtime"
    chmod 700 "$home/runtime"
    printf '[General]\nHostIP=10.0.%s.1\n' "$subnet" >"$home/config/Kq.conf"
    (cd "$home" && exec nsenter -t "$ns" -n env XDG_CONFIG_HOME="$home/config" \
        XDG_RUNTIME_DIR="$home/runtime" "$@" "$kelvamc")
}
start_client() {
    run_client "$@" >"$work/$2.log" 2>&1 &
    pids+=($!)
}

# Waits up to 20 s for a visible window whose name matches $1.
window() {
    timeout 20 xdotool search --sync --onlyvisible --name "$1" >/dev/null || fail "no window $1"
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

# Logs on as $1 with password $2 through the logon dialog, with the Enter key, and waits for
# the home caption with this client's address $3.
log_on() {
    window '^登录$'
    click '^登录$' 100 24  # the name box
    xdotool type --delay 50 "$1"
    xdotool key Return  # the Enter key moves on to the password box
    xdotool type "$2"
    xdotool key Return Return  # on to the logon button, which it then presses
    window "^Kelvam-本地IP:${3//./\\.}\$"
}
