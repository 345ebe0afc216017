#!/usr/bin/env bash
# Sets up the machine, builds and runs every test.
#   scripts/test.sh             the ordinary build, in build/
#   scripts/test.sh --sanitize  the same tests built with AddressSanitizer and UBSan, in build-asan/
#                               (UBSan's vptr check left out: it needs a free descriptor of its
#                               own, and the listener's tests run a process out of them)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh

build=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
    build=build-asan
    flags=(-DCMAKE_BUILD_TYPE=Debug -DKELVAM_BENCH=OFF -DKELVAM_PACKAGE_TESTS=OFF
        "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all -fno-omit-frame-pointer")
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1
else
    flags=(-DCMAKE_BUILD_TYPE=Release)
fi

cmake -S . -B "$build" -G Ninja "${flags[@]}"
cmake --build "$build"
# Four at a time on two cores: the long tests mostly wait on the programs they drive, and the
# busy ones count for two (their PROCESSORS).
ctest --test-dir "$build" --output-on-failure -j4 --timeout 300
