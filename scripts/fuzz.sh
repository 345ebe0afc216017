#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

bash scripts/install-packages.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELVAM_TESTS=OFF -DKELVAM_BENCH=OFF -DKELVAM_QT=OFF -DKELVAM_FUZZ=ON
cmake --build build-fuzz

# AddressSanitizer holds freed memory back in a quarantine of 256 MB by default, which alone
# took a target past the memory limit below (fuzz_certificate: 533 MB after 2,349 inputs, 75 MB
# with a small quarantine): the limit is for what the code itself keeps.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=16

for target in build-fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    corpus="build-fuzz/corpus/$(basename "$target")"
    mkdir -p "$corpus"
    echo "== $(basename "$target") for ${seconds}s"
    "$target" "$corpus" "fuzz/seeds/$(basename "$target")" -max_total_time="$seconds" \
        -rss_limit_mb=512 -malloc_limit_mb=64 -print_final_stats=1 2>&1 | tail -n 12
done
