#!/usr/bin/env bash
# Builds the door and the BBS tools the README uses (bbsfiles, bbsnode,
# lineloop), then starts a local call on the bundled demo board: a fresh
# copy of demo/ with its caller record and configuration written by
# bbsfiles, so the BBS's files of the run can be looked at afterwards with
# `build/tools/bbsfiles show build/demo-board/PCEDOOR.DA0`. Installs what
# the build needs first if it is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
say() { echo "run-demo.sh: $*" >&2; }
. "$here/tools/packages.sh"
install_missing_packages || say "not every package could be installed"

# A first build takes a minute or two: say what is going on, and show the
# build's own progress rather than a blank terminal.
say "building the door and its tools (bbsfiles, bbsnode, lineloop) in build/"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1; then
  cat "$log" >&2
  say "configuring build/ with cmake failed (its messages are above)"
  exit 1
fi
if ! ninja -C "$here/build" miravelt bbsfiles bbsnode lineloop; then
  say "the build failed (the compiler's messages are above)"
  exit 1
fi

board="$here/build/demo-board"
rm -rf "$board"
cp -r "$here/demo" "$board"
"$here/build/tools/bbsfiles" write "$board" --node 0 --fresh --from "$here/demo/board.txt" >/dev/null
rm -f "$log"
trap - EXIT
say "starting the door on a local call in build/demo-board"
cd "$board"
PCEXPRESS="$board" exec "$here/build/door/miravelt" "$@"
