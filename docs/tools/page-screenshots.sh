#!/usr/bin/env bash
# Takes the browser client's pictures in docs/: page-logon.png (the log-on form) and page-call.png
# (amy in a call with bob, lines both ways), in Debian's Chromium against the real KelvamW and
# KelvamS, as the browser tests run them (after scripts/test.sh has built build/).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bash "$top/tests/browser/browser-e2e.sh" "$top/build/server/KelvamS" "$top/build/gateway/KelvamW" \
    "$top/docs/tools/page-screenshots.mjs" "$top/docs"
