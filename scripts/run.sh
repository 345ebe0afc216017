#!/usr/bin/env bash
# Sets up the machine, builds, and starts the server and one client pointed at it.
# The server runs in run/server (its Users.Lst lives there): in a window on a desktop,
# headless otherwise. The client needs a desktop; closing it stops the server too.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target KelvamS KelvamC

mkdir -p run/server run/client
(cd run/server && exec ../../build/server/KelvamS) &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
echo "KelvamS: serving on port 6666 from $(pwd)/run/server."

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
