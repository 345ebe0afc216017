#!/usr/bin/env bash
# Sets up the machine, builds, and starts the server, the gateway for browsers and one client
# pointed at the server. The server runs in run/server (its Users.Lst lives there): in a window
# on a desktop, headless otherwise. The gateway keeps its key and its users' folders in
# run/gateway and serves the browser client on port 8443. The client needs a desktop; closing it
# stops the server and the gateway too.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target KelvamS KelvamC KelvamW kelvam_page

mkdir -p run/server run/client run/gateway
(cd run/server && exec ../../build/server/KelvamS) &
server=$!
gateway=
trap 'kill $server $gateway 2>/dev/null || true' EXIT
echo "KelvamS: serving on port 6666 from $(pwd)/run/server."

# The gateway reaches the server as any client does; its sessions are listed at the address it
# comes from, so on one machine that is this one's loopback.
[ -f run/gateway/KelvamW.conf ] ||
    printf '[Gateway]\nPort=8443\nDataFolder=%s\n[Server]\nAddress=127.0.0.1\n' \
        "$(pwd)/run/gateway" >run/gateway/KelvamW.conf
for _ in $(seq 50); do
    (exec 3<>/dev/tcp/127.0.0.1/6666) 2>/dev/null && break
    sleep 0.1
done
build/gateway/KelvamW --config run/gateway/KelvamW.conf &
gateway=$!
sleep 1
echo "Browsers: open https://127.0.0.1:8443/ here, or https://<this machine's address>:8443/"
echo "from another desk (the certificate is the gateway's own: compare its fingerprint above)."

# A newcomer has no server address stored yet: point the client at this machine.
config=${XDG_CONFIG_HOME:-$HOME/.config}
if ! grep -qs '^HostIP=' "$config/Kq.conf" /etc/xdg/Kq.conf; then
    mkdir -p "$config"
    printf '[General]\nHostIP=127.0.0.1\n' >>"$config/Kq.conf"
    echo "Stored the server address 127.0.0.1 in $config/Kq.conf."
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "KelvamC: register a user with 注册, then log on. Closing the client stops the server."
    (cd run/client && ../../build/client/KelvamC)
else
    echo "No display: the client cannot start here. The server runs headless; Ctrl+C stops it."
    wait "$server"
fi
