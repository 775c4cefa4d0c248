#!/usr/bin/env bash
# Shift+End puts the door's screen into 50 lines while the sysop's terminal
# has 25 rows: the status bar stays on rows 1-2, the rows below follow the
# cursor through a chat that runs past row 25, and the last row says which
# screen rows are in view.
set -u
bin=$1
board=$2
name=fifty
. "$(dirname "$0")/door_session.sh"

start_door "$bin"

wait_for "Press any key" 10 || fail "no prompt"
keys S-End
keys M-c
# 30 lines from screen row 3 leave the cursor on screen row 33.
for i in $(seq -w 1 30); do keys "line$i" Enter; done
wait_for "rows 12-33 of 50" 5 || fail "no note of the rows in view"
screen=$(pane)
row() { sed -n "${1}p" <<<"$screen" | sed 's/ *$//'; }
grep -qF "Miravelt info door" <<<"$(row 1)" || fail "row 1 is not the status bar: '$(row 1)'"
# Terminal rows 3-24 show screen rows 12-33: line 30 on screen row 32 is
# the terminal's row 23, line 10 on screen row 12 its row 3.
[ "$(row 23)" = "line30" ] || fail "terminal row 23: '$(row 23)'"
[ "$(row 3)" = "line10" ] || fail "terminal row 3: '$(row 3)'"
[ "$(row 25)" = "rows 12-33 of 50" ] || fail "terminal row 25: '$(row 25)'"
[ "$(tmux -L "$sock" display -p -t door '#{cursor_y}')" = "23" ] || fail "cursor not on the chat's row"
# Back to 25 lines: the whole screen again, and no note.
keys Escape
keys S-End
sleep 0.3
pane | grep -qF "rows " && fail "the note stayed after 25 lines came back"
keys x
wait_for "DOOR-ENDED" 10 || fail "the door did not end"
[ "$(cat "$work/exit")" = "EXIT=0" ] || fail "exit status: $(cat "$work/exit")"
echo PASS
