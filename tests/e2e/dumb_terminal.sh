#!/usr/bin/env bash
# A sysop's terminal the door cannot draw on counts as no terminal: the door
# runs headless, draws nothing on it, and says why once on standard error.
# The TERM given (dumb unless named): one that cannot place the cursor, or
# one with no terminfo entry at all. The board has no records, so the door
# says next that its call is a local one nobody can see, and then where a
# sysop may watch it instead.
set -u
bin=$1
board=$2
term=${3:-dumb}
name=dumb
. "$(dirname "$0")/door_session.sh"

case $term in
  dumb) want="TERM=dumb cannot place the cursor: running without the sysop's screen and keys" ;;
  *) want="TERM=$term has no terminfo entry: running without the sysop's screen and keys" ;;
esac
want+=$'\n'"Caller records not read: PCEDOOR.DA0 and EXPRESS.CF0 in $work\\ (PCEXPRESS); running a local call nobody can see"
want+=$'\n'"node 0: the sysop's seat is at $work/miravelt/node0 (nodewatch 0)"
start_door "$bin" "TERM=$term" "PCEXPRESS='$work'" "XDG_RUNTIME_DIR='$work'" "2>'$work/stderr'"
# Time enough for the screen to be drawn if it were.
sleep 1.5
screen=$(pane)
grep -qF "DOOR-ENDED" <<<"$screen" && fail "the door ended: $(cat "$work/exit")"
[ -z "$(tr -d ' \n' <<<"$screen")" ] || fail "something was drawn on the $term terminal"
said=$(cat "$work/stderr")
[ "$said" = "$want" ] || fail "standard error: '$said'"
echo PASS
