#!/usr/bin/env bash
# File transfer benchmark (figures in docs/benchmarks.md): a 4 GiB file inside TLS between two
# programs (file_transfer receive / send), beside a plain TCP copy of the same bytes (the
# floor), over loopback and over a veth link limited to 1 Gbit/s; 10,000 files of 4 KB in one
# offer; a transfer whose receiving program ends at 50 %, started again.
#   bench/file-transfer.sh [size, default 4G]   (after scripts/test.sh has built build/)
# Runs in network namespaces of its own; nothing leaves the machine. Needs about three times
# the size free under /tmp.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-4G}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"

echo "making the files ($size of random bytes, 10,000 of 4 KB)"
head -c "$size" /dev/urandom >"$work/big.bin"
mkdir -p "$work/small"
for i in $(seq 0 9999); do head -c 4096 /dev/urandom >"$work/small/$i.dat"; done

cat >"$work/inside.sh" <<'INSIDE'
set -euo pipefail
source "$TOP/scripts/namespace-lib.sh"
ip link set lo up
unshare -n sleep 3600 &
far=$!
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
sleep 0.2
join_namespace 1 "$far"
at_far() { nsenter -t "$far" -n "$@"; }
export XDG_RUNTIME_DIR="$WORK"
B="$TOP/build/bench/file_transfer"
cd "$WORK"
mkdir -p keys
# Made once, before both sides read it.
timeout 5 "$B" receive 1 127.0.0.1 keys got >/dev/null 2>&1 || true

# One transfer: the receiver on $1 (this namespace's address), the sender run by $2 (a prefix:
# empty or at_far), the rest what is sent.
transfer() {
    local address=$1 runner=$2
    shift 2
    rm -rf got && mkdir got
    "$B" receive 5555 "$address" keys got &
    local receiver=$!
    sleep 1
    $runner "$B" send 5555 "$address" keys "$@"
    wait "$receiver" || true
}
floor() {
    local address=$1 runner=$2
    rm -rf got && mkdir got
    "$B" floor-receive 5556 "$address" got/floor.bin &
    local receiver=$!
    sleep 0.3
    $runner "$B" floor-send 5556 "$address" big.bin
    wait "$receiver"
}

echo "== loopback: the file inside TLS, then the floor"
transfer 127.0.0.1 "" big.bin
floor 127.0.0.1 ""

echo "== a veth link at 1 Gbit/s: the file inside TLS, then the floor"
tc qdisc add dev s1 root tbf rate 1gbit burst 256kb latency 20ms
at_far tc qdisc add dev p1 root tbf rate 1gbit burst 256kb latency 20ms
transfer 10.0.1.1 at_far big.bin
floor 10.0.1.1 at_far

echo "== 10,000 files of 4 KB in one offer, over loopback"
start=$(date +%s%N)
transfer 127.0.0.1 "" small
echo "files per second: $((10000 * 1000000000 / ($(date +%s%N) - start)))"

echo "== the receiving program ends at 50 %, then both start again (over loopback)"
rm -rf got && mkdir got
FT_DIE_AT=0.5 "$B" receive 5555 127.0.0.1 keys got &
receiver=$!
sleep 1
"$B" send 5555 127.0.0.1 keys big.bin || true
wait "$receiver" || true
"$B" receive 5555 127.0.0.1 keys got &
receiver=$!
sleep 1
"$B" send 5555 127.0.0.1 keys big.bin
wait "$receiver" || true
cmp big.bin got/big.bin && echo "the resumed file is the file"
INSIDE

WORK="$work" TOP="$top" unshare -rn bash "$work/inside.sh"
