#!/usr/bin/env bash
# Sets up the machine, builds, and starts the server in a working folder of its own
# (run/server, beside this script's repository): in a window on a desktop, headless otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target KelvamS

mkdir -p run/server
cd run/server
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "KelvamS: serving on port 6666 from $(pwd); close its window to stop it."
else
    echo "KelvamS: no display, serving headless on port 6666 from $(pwd); Ctrl+C stops it."
fi
exec ../../build/server/KelvamS
