#!/usr/bin/env bash
# Takes docs/client-logon.png, docs/client-register.png and docs/client-main.png: KelvamC under
# Xvfb against KelvamS, each in a network namespace of its own, driven with xdotool. Needs
# x11-apps and imagemagick besides the project's packages.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
source "$top/tests/e2e/desktop-lib.sh"
inside_desktop "$@"
kelvams="$top/build/server/KelvamS" kelvamc="$top/build/client/KelvamC"
source "$top/scripts/kelvam-request.sh"

# The window whose name matches $1, into docs/$2.
shot() {
    window "$1"
    local id
    id=$(xdotool search --onlyvisible --name "$1" | head -n 1)
    xdotool mousemove 1000 700
    sleep 0.3
    xwd -silent -id "$id" | convert xwd:- "$top/docs/$2"
}

lab 1
kelvam_request 'Register:pw\x11alice\x11\xc5\xae\x11\xd1\xd0\xb7\xa2\xb2\xbf\x11\x11'  # 女, 研发部
start_client client 1
shot '^登录$' client-logon.png
click '^登录$' 170 100  # 注册
shot '^注册$' client-register.png
xdotool key Escape
sleep 0.5
log_on alice pw 10.0.1.2
sleep 2  # the first poll, a second after the logon, fills the grid
shot '^Kelvam-' client-main.png
echo "wrote docs/client-*.png"
