#!/usr/bin/env bash
# Installs what the build needs if it is missing, builds everything with
# warnings as errors and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. tools/packages.sh
install_missing_packages || echo "run-tests.sh: not every package could be installed" >&2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRAVELT_WERROR=ON >/dev/null
ninja -C build
cd build && ctest --output-on-failure -j"$(nproc)" --timeout 300
