#!/usr/bin/env bash
# Sets up the machine and makes the Debian packages kelvam-server and kelvam-client in
# build-package/, built as the tests build (optimised, -O2) and stripped by CPack.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVAM_TESTS=OFF \
    -DKELVAM_BENCH=OFF
cmake --build build-package --target package
echo "Made:"
ls -l build-package/kelvam-*.deb
echo "Install with: sudo apt install ./build-package/kelvam-server_*.deb (the server's machine)"
echo "         and: sudo apt install ./build-package/kelvam-client_*.deb (every desk)"
