#!/usr/bin/env bash
# Takes docs/server-window.png: KelvamS under Xvfb with a few users registered and logged on.
# Needs x11-apps and imagemagick besides the project's packages. Runs the server in a network
# namespace of its own so that port 6666 is free and nothing leaves the machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/inside.sh" <<'INSIDE'
set -euo pipefail
ip link set lo up
cd "$WORK"
export XDG_RUNTIME_DIR="$WORK"
"$TOP/build/server/KelvamS" &
server=$!
source "$TOP/scripts/kelvam-request.sh"
sleep 1
gbk() { printf '%s' "$1" | iconv -f UTF-8 -t GBK; }
i=0
for user in "张三:男:研发部" "李四:女:市场部" "王五:男:财务部" "alice::visiting"; do
    IFS=: read -r name sex memo <<<"$user"
    kelvam_request "Register:pw\x11$(gbk "$name")\x11$(gbk "$sex")\x11$(gbk "$memo")\x11\x11"
    i=$((i + 1))
    [ $i -le 3 ] && kelvam_request "Login:$(gbk "$name")\x11pw"
done
sleep 1
xwd -root -silent | convert xwd:- -crop 467x219+244+197 "$OUT"
kill "$server"
wait "$server" || true
INSIDE

WORK="$work" TOP="$top" OUT="$top/docs/server-window.png" \
    xvfb-run -a -s "-screen 0 800x600x24" unshare -rn bash "$work/inside.sh"
echo "wrote docs/server-window.png"
