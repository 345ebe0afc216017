#!/usr/bin/env bash
# KelvamC's command line, with no display at all: --help and --version print and end, and an
# option it does not know is refused with the usage and status 2. None of them opens a window
# or writes a setting.
#   client-command-line.sh PATH/TO/KelvamC
set -euo pipefail
kelvamc=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# Runs KelvamC with $1; its status, output and errors go to `status`, `out` and `err`.
run() {
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$home" \
        XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home" \
        timeout 10 "$kelvamc" "$1" >"$home/out" 2>"$home/err" || status=$?
    out=$(cat "$home/out") err=$(cat "$home/err")
}
run --help
[ "$status" = 0 ] || fail "--help ended with $status: $err"
[[ $out == *"Usage: KelvamC [options]"* && $out == *--version* ]] || fail "--help printed: $out"
run --version
[ "$status" = 0 ] || fail "--version ended with $status: $err"
[[ $out =~ ^KelvamC\ [0-9]+\.[0-9]+$ ]] || fail "--version printed: $out"
run --frobnicate
[ "$status" = 2 ] || fail "an unknown option ended with $status"
[[ $err == "Unknown option 'frobnicate'."*"Usage: KelvamC [options]"* ]] || fail "it said: $err"
[ -z "$out" ] || fail "an unknown option printed: $out"
[ ! -e "$home/config" ] || fail "a setting was written"
echo "help, version and an unknown option end KelvamC at once"
