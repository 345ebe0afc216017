#!/usr/bin/env bash
# Sets up the machine, builds, and starts the server and a client pointed at it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build

echo "The server and client programs are not built yet; only the server core and its tests are." >&2
exit 1
