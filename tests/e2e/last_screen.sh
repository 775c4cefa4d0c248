#!/usr/bin/env bash
# The door's last screen stays on the sysop's terminal, as a DOS screen
# stays as the program left it: once the door has left the alternate
# screen, its rows down to the cursor stand on the primary screen, in their
# colours, and what the shell prints next comes below them. Ended by a key
# ("key"), or by a run-time error the kit traps and reports ("fault": a
# SIGFPE from outside, which the door takes for a division by zero).
set -u
bin=$1
board=$2
bbsfiles=$3
how=${4:-key}
name=last-screen-$how
. "$(dirname "$0")/door_session.sh"

"$bbsfiles" write "$work" --node 0 --fresh --from "$board/board.txt" >/dev/null || fail "bbsfiles write"
start_door "$bin" "PCEXPRESS='$work'"
wait_for "Press any key" 10 || fail "no prompt"
if [ "$how" = fault ]; then
  door=$(ps -o pid= -o comm= --ppid "$(tmux -L "$sock" display -p -t door '#{pane_pid}')" |
    awk '$2 == "miravelt" { print $1 }')
  [ -n "$door" ] || fail "no door process"
  kill -FPE "$door"
else
  keys x
fi
wait_for "DOOR-ENDED" 10 || fail "the door did not end"
[ "$(cat "$work/exit")" = "EXIT=0" ] || fail "exit status: $(cat "$work/exit")"
[ "$(tmux -L "$sock" display -p -t door '#{alternate_on}')" = "0" ] || fail "still on the alternate screen"
screen=$(pane | sed 's/ *$//')
# What the shell printed after the door comes below the door's last line,
# where the door left its cursor (empty rows between stay, as on DOS).
above=$(sed '/^DOOR-ENDED$/,$d' <<<"$screen" | grep -v '^$' | tail -1)
if [ "$how" = fault ]; then
  grep -qF "  * VOLSAR has trapped a runtime error." <<<"$screen" || fail "the report is gone"
  grep -qE "^  FATAL ERROR: Division by zero at [0-9A-F]{4}:[0-9A-F]{4}$" <<<"$screen" ||
    fail "no error line in the report"
  [ "$above" = "  $(printf '\u2500%.0s' {1..65})" ] || fail "the report's last rule is not above: '$above'"
else
  [ "$above" = " Press any key to resume to pc/x!" ] || fail "the closing prompt is not above: '$above'"
  grep -qF "Miravelt info door version 1.00 for PC-Express BBS" <<<"$screen" || fail "the status bar is gone"
  grep -qF "Caller     Rowan Tidewell" <<<"$screen" || fail "the info screen is gone"
  # In its colours: labels magenta, values cyan, the bar dark on grey.
  colours=$(tmux -L "$sock" capture-pane -p -e -t door)
  grep -qP '\e\[(0;)?35mBoard(\e\[[0-9;]*m)? *\e\[(0;)?36mMiravelt Demo' <<<"$colours" ||
    fail "the info screen's colours: $(grep -F Board <<<"$colours" | cat -v)"
  grep -qP '\e\[(0;)?30m\e\[47m +\e\[(0;)?31mMiravelt' <<<"$colours" ||
    fail "the status bar's colours: $(grep -F 'info door' <<<"$colours" | cat -v)"
fi
echo PASS
