#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds, runs and tests with.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-multimedia-dev qt6-httpserver-dev qt6-websockets-dev qt6-translations-l10n libsodium-dev libssl-dev libsqlite3-dev
    xvfb xauth xdotool xclip fonts-wqy-zenhei pulseaudio pulseaudio-utils sox iproute2 python3
    pipewire pipewire-pulse wireplumber dbus iptables
    clang clang-format libclang-rt-14-dev
    dpkg-dev file librsvg2-bin lintian desktop-file-utils systemd man-db strace appstream ufw
    fonts-noto-cjk weston qt6-wayland chromium
)

# The browser page builds with Node.js and the packages its lock file pins; a machine with a
# Node.js of its own keeps it.
command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    "${as_root[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q --no-install-recommends \
        "${missing[@]}"
fi

# The page's packages and the browser tests' (playwright-core, which drives Debian's Chromium
# and downloads no browser), exactly as locked, again whenever a lock file changed.
top=$(cd "$(dirname "$0")/.." && pwd)
for folder in "$top/page" "$top/tests/browser"; do
    if ! [ "$folder/node_modules/.installed" -nt "$folder/package-lock.json" ]; then
        (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error)
        touch "$folder/node_modules/.installed"
    fi
done
