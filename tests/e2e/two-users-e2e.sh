#!/usr/bin/env bash
# scripts/two-users.sh on an Xvfb display: the server it starts finds the users a first run
# left in its folder; its two clients come up on the display, each in a network namespace of
# its own, log on from their own addresses and call each other, a line reaching the other's
# board. Closing both clients ends the script, and so does Ctrl+C; after either, no process and
# no namespace it made is left.
#   two-users-e2e.sh PATH/TO/KelvamS PATH/TO/KelvamC
set -euo pipefail
source "$(dirname "$0")/desktop-lib.sh"
inside_desktop "$@"
kelvams=${args[0]} kelvamc=${args[1]}
script=$(dirname "$0")/../../scripts/two-users.sh
try=$work/try

# The users of an earlier try: registered with a server run in the try's folder here.
ip link set lo up
mkdir -p "$try/server"
(cd "$try/server" && exec env -u DISPLAY XDG_RUNTIME_DIR="$work" "$kelvams") \
    >"$work/first-server.log" 2>&1 &
first=$!
wait_for_server || fail "the first server does not listen"
kelvam_request 'Register:pw\x11\xd5\xc5\xc8\xfd\x11\x11\x11\x11'  # 张三
kelvam_request 'Register:pw\x11\xc0\xee\xcb\xc4\x11\x11\x11\x11'  # 李四
kill -TERM "$first"
wait "$first" || fail "the first server did not stop cleanly"

# Starts the script as a terminal would (its own process group, Ctrl+C not ignored) and waits
# for both logon windows; the script's process id goes to `starter`.
start_script() {
    KELVAMS=$kelvams KELVAMC=$kelvamc setsid env --default-signal=INT,TERM \
        bash "$script" --folder "$try" >>"$work/two-users.log" 2>&1 &
    starter=$!
    pids+=("$starter")
    local start=$SECONDS
    until [ "$(xdotool search --onlyvisible --name '^登录$' 2>/dev/null | wc -l)" -eq 2 ]; do
        [ $((SECONDS - start)) -lt 30 ] || fail "the script shows no two logon windows"
        sleep 0.2
    done
}
# The namespaces (network and process) of everything running in the try's folder.
namespaces_in_try() {
    local process
    for process in /proc/[0-9]*; do
        if [[ $(readlink "$process/cwd" 2>/dev/null) == "$try"* ]]; then
            readlink "$process/ns/net" "$process/ns/pid" 2>/dev/null || true
        fi
    done | sort -u
}
# Waits for the script to end with status $1, then fails if any process is still in one of the
# namespaces $2... or in the try's folder.
ended_clean() {
    local expected=$1 status=0 process
    shift
    for _ in $(seq 100); do kill -0 "$starter" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$starter" 2>/dev/null && fail "the script goes on running"
    wait "$starter" || status=$?
    [ "$status" -eq "$expected" ] || fail "the script ended with $status, not $expected"
    for process in /proc/[0-9]*; do
        for space in "$process/ns/net" "$process/ns/pid"; do
            if printf '%s\n' "$@" | grep -qxF "$(readlink "$space" 2>/dev/null)"; then
                fail "$(cat "$process/comm") is still in $(readlink "$space")"
            fi
        done
    done
    [ -z "$(namespaces_in_try)" ] || fail "processes still run in the try's folder"
}

start_script
mapfile -t spaces_of_run < <(namespaces_in_try)
# The server's namespace, one per desk, and the script's process namespace.
[ "$(printf '%s\n' "${spaces_of_run[@]}" | grep -c '^net:')" -eq 3 ] ||
    fail "the programs are not in three network namespaces: ${spaces_of_run[*]}"

# The callee logs on first, so that the caller's first poll, a second after its logon, lists
# both: 李四, then 张三.
log_on "李四" pw '10.0.[12].2'
b_name=$(xdotool search --onlyvisible --name '^Kelvam-本地IP:' getwindowname %@ | head -n 1)
b="^${b_name//./\\.}"
if [ "$b_name" = 'Kelvam-本地IP:10.0.1.2' ]; then a_address=10.0.2.2; else a_address=10.0.1.2; fi
a="^Kelvam-本地IP:${a_address//./\\.}"
log_on "张三" pw "$a_address"

# 张三 calls 李四 across the two desks, through the server's namespace.
dial_row "$a" 1 李四
say "$a" "你好"
for _ in $(seq 20); do
    read_board "$b\$"
    [ "$board" = "张三:你好" ] && break
    sleep 0.5
done
[ "$board" = "张三:你好" ] || fail "李四's board shows: $board"

# The user closes both clients; the script then ends, leaving nothing.
for id in $(xdotool search --onlyvisible --name '^Kelvam-本地IP:'); do
    xdotool windowkill "$id"
done
ended_clean 0 "${spaces_of_run[@]}"

# A second run, ended with Ctrl+C: the whole process group gets SIGINT.
start_script
mapfile -t spaces_of_run < <(namespaces_in_try)
kill -INT -- "-$starter"
ended_clean 130 "${spaces_of_run[@]}"
echo "two clients on their own desks called each other; the script left nothing behind"
