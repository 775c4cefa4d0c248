#!/usr/bin/env bash
# Sysop chat in tmux on a local call: the sysop's keys appear in the sysop's
# chat colour, Backspace erases, Enter starts a new line, a hot key works
# inside chat without being echoed, ESC ends it, and a key then ends the door.
# With bbsfiles given, on the demo board's records: its configuration's
# chat colour, not the kit's default, and the same yellow.
set -u
bin=$1
board=$2
bbsfiles=${3:-}
name=chat
. "$(dirname "$0")/door_session.sh"

env=""
if [ -n "$bbsfiles" ]; then
  "$bbsfiles" write "$work" --node 0 --fresh --from "$board/board.txt" >/dev/null || fail "bbsfiles write"
  env="PCEXPRESS='$work'"
fi
start_door "$bin" "$env"

wait_for "Press any key" 10 || fail "no prompt"
keys M-c
keys h i BSpace '!' Enter o k
keys F2
wait_for " LvL [" 5 || fail "F2 inside chat did not show page 2"
keys Escape
sleep 0.3
screen=$(pane)
[ "$(sed -n 24p <<<"$screen" | sed 's/ *$//')" = "h!" ] || fail "row 24: '$(sed -n 24p <<<"$screen")'"
[ "$(sed -n 25p <<<"$screen" | sed 's/ *$//')" = "ok" ] || fail "row 25: '$(sed -n 25p <<<"$screen")'"
# The sysop's chat colour: bright yellow (colour 14), the kit's default and
# the demo board's.
row=$(tmux -L "$sock" capture-pane -p -e -t door | sed -n 24p)
grep -qP '\e\[(1;)?(93|33)m[^\e]*h' <<<"$row" || fail "chat colour: $(cat -v <<<"$row")"
grep -q "DOOR-ENDED" <<<"$screen" && fail "ESC ended the door instead of the chat"
keys x
wait_for "DOOR-ENDED" 10 || fail "the door did not end after chat and a key"
[ "$(cat "$work/exit")" = "EXIT=0" ] || fail "exit status: $(cat "$work/exit")"
echo PASS
