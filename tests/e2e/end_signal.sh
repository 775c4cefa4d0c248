#!/usr/bin/env bash
# The BBS or the sysop's terminal going away: SIGTERM or SIGHUP (or SIGINT
# or SIGQUIT, which end the door the same way) reaches the real door of a
# local call at start-up, in the middle of the picture (at its More prompt)
# or at the closing prompt. The door ends with 99, both records written
# back, and the terminal is given back.
set -u
bin=$1
board=$2
bbsfiles=$3
signal=$4   # TERM, HUP, INT or QUIT
moment=$5   # start, picture or wait
name="signal-$signal-$moment"
. "$(dirname "$0")/door_session.sh"

# A page of 10 lines: the 18-line picture stops after 9 of them.
"$bbsfiles" write "$work" --node 0 --fresh --from "$board/board.txt" PageLength=10 >/dev/null ||
  fail "bbsfiles write"
# Dated in the past, so a record the door wrote back is told by its time.
touch -d '2001-01-01' "$work/PCEDOOR.DA0" "$work/EXPRESS.CF0"
start_door "$bin" "PCEXPRESS='$work'"

door_pid() { pgrep -P "$(tmux -L "$sock" display -p -t door '#{pane_pid}')" -f "$bin" | head -1; }
pid=""
for ((i = 0; i < 100; i++)); do pid=$(door_pid); [ -n "$pid" ] && break; sleep 0.05; done
[ -n "$pid" ] || fail "the door never started"
case $moment in
  start) wait_for "Miravelt info door" 10 || fail "no screen" ;;
  picture) wait_for "More [Y/n] >" 10 || fail "no More prompt in the picture" ;;
  wait)
    # Through the More prompts to the closing one.
    for ((i = 0; i < 100; i++)); do
      screen=$(pane)
      grep -qF "Press any key" <<<"$screen" && break
      grep -qF "More [Y/n] >" <<<"$screen" && keys y
      sleep 0.1
    done
    wait_for "Press any key" 1 || fail "no closing prompt" ;;
esac
kill -s "$signal" "$pid"

wait_for "DOOR-ENDED" 10 || fail "the door did not end on SIG$signal"
[ "$(cat "$work/exit")" = "EXIT=99" ] || fail "exit status: $(cat "$work/exit")"
[ "$(tmux -L "$sock" display -p -t door '#{alternate_on}')" = "0" ] || fail "still on the alternate screen"
[ "$(tmux -L "$sock" display -p -t door '#{cursor_flag}')" = "1" ] || fail "cursor left hidden"
for f in PCEDOOR.DA0 EXPRESS.CF0; do
  [ "$(stat -c %Y "$work/$f")" -gt 978307200 ] || fail "$f not written back"
done
minutes=$("$bbsfiles" show "$work/PCEDOOR.DA0" | sed -n 's/^MinutesLeft = //p')
[ -n "$minutes" ] && [ "$minutes" -le 60 ] && [ "$minutes" -ge 58 ] || fail "MinutesLeft written back: '$minutes'"
echo "PASS"
