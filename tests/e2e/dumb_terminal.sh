#!/usr/bin/env bash
# A sysop's terminal that cannot place the cursor (TERM=dumb) counts as no
# terminal: the door runs headless, draws nothing on it, and says so once on
# standard error, with where a sysop may watch it instead.
set -u
bin=$1
board=$2
name=dumb
. "$(dirname "$0")/door_session.sh"

start_door "$bin" TERM=dumb "XDG_RUNTIME_DIR='$work'" "2>'$work/stderr'"
# Time enough for the screen to be drawn if it were.
sleep 1.5
screen=$(pane)
grep -qF "DOOR-ENDED" <<<"$screen" && fail "the door ended: $(cat "$work/exit")"
[ -z "$(tr -d ' \n' <<<"$screen")" ] || fail "something was drawn on the dumb terminal"
said=$(cat "$work/stderr")
[ "$said" = "TERM=dumb cannot place the cursor: running without the sysop's screen and keys
node 0: the sysop's seat is at $work/miravelt/node0 (nodewatch 0)" ] ||
  fail "standard error: '$said'"
echo PASS
