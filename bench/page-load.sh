#!/usr/bin/env bash
# The page's size and its time to a usable log-on form, in Debian's Chromium against the real
# KelvamW and KelvamS on loopback (after scripts/test.sh has built build/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tests/browser/browser-e2e.sh" "$top/build/server/KelvamS" "$top/build/gateway/KelvamW" \
    "$top/bench/page-load.mjs"
