#!/usr/bin/env bash
# Runs a command as root of a fresh user and network namespace with its loopback up, so that
# the programs' fixed ports are free and no traffic leaves the machine. Exits 77 (CTest's skip)
# where this machine cannot make such a namespace.
set -euo pipefail
if ! unshare -rn true 2>/dev/null; then
    echo "SKIPPED: this machine makes no user and network namespaces" >&2
    exit 77
fi
exec unshare -rn sh -c 'ip link set lo up && exec "$@"' sh "$@"
