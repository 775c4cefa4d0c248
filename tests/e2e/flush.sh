#!/usr/bin/env bash
# The sysop answers a More prompt with "n" and an "x" typed in the same
# instant: the flush after "n" drops the "x" too, so the door still waits at
# its closing prompt, and a key typed then ends it.
set -u
bin=$1
board=$2
bbsfiles=$3
name=flush
. "$(dirname "$0")/door_session.sh"

# A page of 10 lines: the 18-line picture stops after 9 of them.
"$bbsfiles" write "$work" --node 0 --fresh --from "$board/board.txt" PageLength=10 >/dev/null ||
  fail "bbsfiles write"
start_door "$bin" "PCEXPRESS='$work'"

wait_for "More [Y/n] >" 10 || fail "no More prompt"
pane | grep -qF "Press any key" && fail "the closing prompt came before the More prompt was answered"
tmux -L "$sock" send-keys -t door n x
for ((i = 0; i < 100; i++)); do
  screen=$(pane)
  grep -qF "DOOR-ENDED" <<<"$screen" && fail "the x typed with the n ended the door"
  grep -qF "Press any key" <<<"$screen" && break
  sleep 0.1
done
grep -qF "Press any key" <<<"$screen" || fail "the closing prompt never appeared"
# Time enough for a key left over to end the door.
sleep 1
pane | grep -qF "DOOR-ENDED" && fail "the x typed with the n ended the door"
tmux -L "$sock" send-keys -t door y
wait_for "DOOR-ENDED" 10 || fail "the door did not end after a key"
[ "$(cat "$work/exit")" = "EXIT=0" ] || fail "exit status: $(cat "$work/exit")"
echo PASS
