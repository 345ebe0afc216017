# Sourced by the scripts that drive KelvamS inside a network namespace of their own.

# Sends one request (printf %b escapes allowed) to the server on 127.0.0.1:6666 and waits
# briefly for its reply, which is dropped.
kelvam_request() {
    exec 3<>/dev/tcp/127.0.0.1/6666
    printf '%b' "$1" >&3
    timeout 5 head -c 8 <&3 >/dev/null || true
    exec 3>&-
}

# Waits up to 5 s until the server takes connections on 127.0.0.1:6666; fails after that.
wait_for_server() {
    for _ in $(seq 50); do
        (exec 3<>/dev/tcp/127.0.0.1/6666) 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# Waits up to 10 s until KelvamW, whose output goes to the file $1, says it listens; fails after
# that.
wait_for_gateway() {
    for _ in $(seq 100); do
        grep -q "listens on port" "$1" && return 0
        sleep 0.1
    done
    return 1
}
