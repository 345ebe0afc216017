#!/usr/bin/env bash
# Kelvam with two users on one machine: KelvamS and two KelvamC on this desktop, each client in
# a network namespace of its own, joined to the server's by a virtual link, so each has an
# address of its own and its own port 5555 for calls, as two desks would. Register two names,
# log on with one in each window, leave messages and call each other.
#
# Everything runs in a user, network and process namespace of its own: closing both clients, or
# Ctrl+C, ends the server, the clients and the namespaces, and nothing stays behind. The
# server's users and the clients' settings and schedules stay in the folder (run/two-users by
# default), so the next try finds the names registered in this one.
#
#   two-users.sh [--folder FOLDER] [--installed]
# With --installed it runs the programs the packages installed; otherwise it builds them. Needs
# user namespaces (Debian 12 has them) or root, and a desktop (DISPLAY or WAYLAND_DISPLAY).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
    folder=$2 kelvams=$3 kelvamc=$4
    source "$here/namespace-lib.sh"
    source "$here/kelvam-request.sh"
    pids=()
    trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
    trap 'exit 130' INT TERM

    ip link set lo up
    mkdir -p "$folder/server" "$folder/runtime/server"
    chmod 700 "$folder/runtime" "$folder/runtime/server"
    (cd "$folder/server" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        XDG_RUNTIME_DIR="$folder/runtime/server" "$kelvams") >>"$folder/server.log" 2>&1 &
    pids+=($!)

    # Desk N: a namespace held by a sleeping process, joined as 10.0.N.0/24 (.1 here, .2 there)
    # and routed through this one, so the desks also reach each other.
    desks=()
    for n in 1 2; do
        unshare -n sleep infinity &
        pids+=($!)
        desks+=($!)
    done
    sleep 0.2
    for n in 1 2; do
        join_namespace "$n" "${desks[n - 1]}"
    done
    wait_for_server || echo "The server does not listen; see $folder/server.log." >&2

    # Each client has settings (the server address) and a runtime folder of its own; the
    # desktop's display and sound server are reached through their socket files.
    runtime=${XDG_RUNTIME_DIR:-}
    display_env=()
    if [ -n "${WAYLAND_DISPLAY:-}" ] && [[ $WAYLAND_DISPLAY != /* ]]; then
        display_env+=(WAYLAND_DISPLAY="$runtime/$WAYLAND_DISPLAY")
    fi
    if [ -z "${PULSE_SERVER:-}" ] && [ -S "$runtime/pulse/native" ]; then
        display_env+=(PULSE_SERVER="unix:$runtime/pulse/native")
    fi
    cookie=${XDG_CONFIG_HOME:-$HOME/.config}/pulse/cookie
    [ -f "$cookie" ] && display_env+=(PULSE_COOKIE="$cookie")
    clients=()
    for n in 1 2; do
        desk=$folder/desk$n
        mkdir -p "$desk/config" "$folder/runtime/desk$n"
        chmod 700 "$folder/runtime/desk$n"
        printf '[General]\nHostIP=10.0.%s.1\n' "$n" >"$desk/config/Kq.conf"
        (cd "$desk" && exec nsenter -t "${desks[n - 1]}" -n env "${display_env[@]}" \
            XDG_CONFIG_HOME="$desk/config" XDG_DATA_HOME="$desk/data" \
            XDG_RUNTIME_DIR="$folder/runtime/desk$n" "$kelvamc") >>"$folder/desk$n.log" 2>&1 &
        pids+=($!)
        clients+=($!)
    done
    echo "Two clients are up, at 10.0.1.2 and 10.0.2.2, with the server at 10.0.1.1 and 10.0.2.1."
    echo "Register a name in each (注册), log on, and double-click the other in the list to call."
    wait "${clients[@]}" || true
    exit 0
fi

folder=$(realpath -m "$here/../run/two-users")
installed=false
while [ $# -gt 0 ]; do
    case $1 in
    --folder) folder=$(realpath -m "$2") && shift 2 ;;
    --installed) installed=true && shift ;;
    *) echo "usage: two-users.sh [--folder FOLDER] [--installed]" >&2 && exit 2 ;;
    esac
done

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No desktop here: the clients need DISPLAY or WAYLAND_DISPLAY." >&2
    exit 1
fi
if [ -n "${KELVAMS:-}" ] && [ -n "${KELVAMC:-}" ]; then
    kelvams=$KELVAMS kelvamc=$KELVAMC
elif $installed; then
    kelvams=$(command -v KelvamS) kelvamc=$(command -v KelvamC) || {
        echo "KelvamS and KelvamC are not installed." >&2
        exit 1
    }
else
    (cd "$here/.." && bash scripts/install-packages.sh &&
        cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null &&
        cmake --build build --target KelvamS KelvamC)
    kelvams=$here/../build/server/KelvamS kelvamc=$here/../build/client/KelvamC
fi

# As root of a new user namespace where this machine makes them, else as root itself. The
# process namespace ends every process in it when its first one, the script, ends, and
# --kill-child ends that one when unshare itself is killed.
if unshare -r true 2>/dev/null; then
    as_root=(-r)
elif [ "$(id -u)" -eq 0 ]; then
    as_root=()
else
    echo "This machine makes no user namespaces: run it as root, or allow them" \
        "(sysctl kernel.unprivileged_userns_clone=1)." >&2
    exit 1
fi
mkdir -p "$folder"
echo "The server's users, the clients' settings and logs are kept in $folder."
exec unshare "${as_root[@]}" --net --mount --pid --fork --kill-child --mount-proc \
    bash "$0" --inside "$folder" "$(realpath "$kelvams")" "$(realpath "$kelvamc")"
