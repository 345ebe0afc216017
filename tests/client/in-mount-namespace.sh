#!/usr/bin/env bash
# Runs a command as root of a fresh user and mount namespace, where it may mount what it needs
# (a small tmpfs) without touching the machine's mounts. Exits 77 (CTest's skip) where this
# machine cannot make such a namespace.
set -euo pipefail
if ! unshare -rm true 2>/dev/null; then
    echo "SKIPPED: this machine makes no user and mount namespaces" >&2
    exit 77
fi
exec unshare -rm --propagation private "$@"
