#!/usr/bin/env bash
# Builds the door and starts a local call on the bundled demo board: a fresh
# copy of demo/ with its caller record and configuration written by
# bbsfiles, so the BBS's files of the run can be looked at afterwards with
# `build/tools/bbsfiles show build/demo-board/PCEDOOR.DA0`. Installs what
# the build needs first if it is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/tools/packages.sh"
install_missing_packages || echo "run-demo.sh: not every package could be installed" >&2
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$here/build" miravelt bbsfiles >/dev/null
board="$here/build/demo-board"
rm -rf "$board"
cp -r "$here/demo" "$board"
"$here/build/tools/bbsfiles" write "$board" --node 0 --fresh --from "$here/demo/board.txt" >/dev/null
cd "$board"
PCEXPRESS="$board" exec "$here/build/door/miravelt" "$@"
