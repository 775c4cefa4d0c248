#!/usr/bin/env bash
# Builds the door and starts a local call on the bundled demo board.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$here/build" miravelt >/dev/null
cd "$here/demo"
exec "$here/build/door/miravelt" "$@"
