#!/usr/bin/env bash
# KelvamC on a Wayland desktop: weston's headless compositor, in a network namespace of this
# test's own. The main window and then the logon dialog come up as Wayland windows tied to
# kelvam.desktop (app id "kelvam"), as the client's protocol trace shows, and a screenshot of the
# compositor's output is taken.
#   client-wayland-e2e.sh PATH/TO/KelvamS PATH/TO/KelvamC [--snap FILE]
# --snap keeps the screenshot in FILE (the README's Wayland picture).
set -euo pipefail
kelvamc=$2 snap=''
[ "${3:-}" = --snap ] && snap=$(realpath -m "$4")
skip() { echo "SKIPPED: $1" >&2; exit 77; }
command -v weston >/dev/null || skip "weston is not installed"
command -v weston-screenshooter >/dev/null || skip "weston-screenshooter is not installed"
ls /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
    skip "Qt's Wayland platform (qt6-wayland) is not installed"
if [ "${KELVAM_IN_NAMESPACE:-}" != yes ]; then
    unshare -rnm --pid --fork --mount-proc true 2>/dev/null ||
        skip "this machine makes no user, network and process namespaces"
    # The first process of a process namespace: whatever it started ends with it.
    exec env KELVAM_IN_NAMESPACE=yes unshare -rnm --pid --fork --kill-child --mount-proc \
        bash "$0" "$@"
fi

work=$(mktemp -d)
pids=()
finish() {
    kill "${pids[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT
fail() {
    echo "FAIL: $1" >&2
    for log in "$work"/*.log; do
        echo "--- $log" >&2
        grep -v 'wl_\|wp_\|zwp_\|xdg_wm_base\|wl_callback' "$log" | tail -n 20 >&2 || true
    done
    exit 1
}
# Waits up to 20 s for the file $1 to hold a line matching $2.
await() {
    for _ in $(seq 200); do
        grep -q "$2" "$1" 2>/dev/null && return
        sleep 0.1
    done
    fail "no line $2 in $(basename "$1")"
}

mkdir -p "$work/runtime" "$work/config" "$work/shots"
chmod 700 "$work/runtime"
ip link set lo up
XDG_RUNTIME_DIR="$work/runtime" weston --backend=headless-backend.so --use-pixman \
    --socket=kelvam --debug --width=1024 --height=768 --idle-time=0 >"$work/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -S "$work/runtime/kelvam" ] && break
    sleep 0.1
done
[ -S "$work/runtime/kelvam" ] || fail "weston did not start"

# A clean environment: the desktop's Wayland socket, nothing of the caller's display.
env -i PATH="$PATH" HOME="$work" XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" \
    WAYLAND_DISPLAY=kelvam QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client "$kelvamc" \
    >"$work/client.log" 2>&1 &
pids+=($!)
await "$work/client.log" 'xdg_toplevel@[0-9]*\.set_title("Kelvam")'
await "$work/client.log" 'xdg_toplevel@[0-9]*\.set_title("登录")'
[ "$(grep -c 'xdg_toplevel@[0-9]*\.set_app_id("kelvam")' "$work/client.log")" -ge 2 ] ||
    fail "the windows are not tied to kelvam.desktop"
kill -0 "${pids[1]}" || fail "KelvamC ended"

# The dialog's first frame: a surface committed after its title was set.
for _ in $(seq 200); do
    awk '/set_title\("登录"\)/ { titled = 1 } titled && /wl_surface@[0-9]*\.commit\(\)/ { found = 1 }
        END { exit !found }' "$work/client.log" && break
    sleep 0.1
done
# Weston fades its output in as it starts; a picture to keep waits until that is over.
[ -z "$snap" ] || sleep 2
(cd "$work/shots" && XDG_RUNTIME_DIR="$work/runtime" WAYLAND_DISPLAY=kelvam \
    weston-screenshooter) >"$work/shot.log" 2>&1 || fail "no screenshot"
shot=$(ls "$work"/shots/*.png)
[ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "the screenshot is no PNG"
[ -z "$snap" ] || cp "$shot" "$snap"
echo "the main window and the logon dialog came up under weston as kelvam's windows"
