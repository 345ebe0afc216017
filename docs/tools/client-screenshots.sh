#!/usr/bin/env bash
# Takes docs/client-logon.png, docs/client-register.png and docs/client-main.png: KelvamC under
# Xvfb against KelvamS, driven with xdotool. Needs x11-apps and imagemagick besides the
# project's packages. Runs in a network namespace of its own, so nothing leaves the machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
ip link set lo up
cd "$WORK"
mkdir -p server client config runtime
chmod 700 runtime
export XDG_RUNTIME_DIR="$WORK/runtime" XDG_CONFIG_HOME="$WORK/config"
printf '[General]\nHostIP=127.0.0.1\n' > config/Kq.conf
(cd server && env -u DISPLAY "$TOP/build/server/KelvamS") &
server=$!
sleep 1
source "$TOP/scripts/kelvam-request.sh"
kelvam_request 'Register:pw\x11alice\x11\xc5\xae\x11\xd1\xd0\xb7\xa2\xb2\xbf\x11\x11'
(cd client && "$TOP/build/client/KelvamC") &
client=$!
shot() {  # window name, file
    local id
    id=$(xdotool search --sync --onlyvisible --name "$1" | head -n 1)
    sleep 0.5
    xwd -silent -id "$id" | convert xwd:- "$TOP/docs/$2"
}
shot '^登录$' client-logon.png
xdotool key --clearmodifiers Tab Tab Tab Tab  # to the register button
xdotool key Return
shot '^注册$' client-register.png
xdotool key Escape
sleep 0.5
xdotool key Tab Tab  # from the register button round to the name box
xdotool type alice
xdotool key Tab
xdotool type pw
xdotool key Return Return
sleep 2
shot 'Kelvam-' client-main.png
kill "$client" "$server"
wait || true
INSIDE

WORK="$work" TOP="$top" xvfb-run -a -s "-screen 0 1024x768x24" unshare -rn bash "$work/inside.sh"
echo "wrote docs/client-*.png"
