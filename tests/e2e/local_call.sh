#!/usr/bin/env bash
# A local call of the real door in tmux, as a sysop would start it: the info
# screen is read off the pane, a key ends the door, the terminal comes back.
set -u
bin=$1
board=$2
bbsfiles=${3:-}   # given: the board gets its caller record, as run-demo.sh writes it
name=e2e
. "$(dirname "$0")/door_session.sh"

env=""
if [ -n "$bbsfiles" ]; then
  "$bbsfiles" write "$work" --node 0 --fresh --from "$board/board.txt" >/dev/null || fail "bbsfiles write"
  env="PCEXPRESS='$work'"
fi
start_door "$bin" "$env"

wait_for "Press any key" 10 || fail "the closing prompt never appeared"
screen=$(pane)
row() { sed -n "${1}p" <<<"$screen"; }
at() {  # screen row, column, text: the text must stand there
  local line; line=$(row "$1")
  [ "${line:$(($2 - 1)):${#3}}" = "$3" ] || fail "row $1 col $2: wanted '$3', got '${line:$(($2 - 1)):${#3}}'"
}

# The bar takes screen rows 1-2, so the door's row r is screen row r + 2.
at 1 15 "Miravelt info door version 1.00 for PC-Express BBS"
at 11 11 "Board"
at 11 22 "Miravelt Demo"
at 11 45 "Telnet"
at 11 56 "bbs.example.net"
at 19 11 "Doors"
at 19 22 "Miravelt, more"
at 19 45 "Caller"
if [ -n "$bbsfiles" ]; then
  at 19 56 "Rowan Tidewell"   # through the @USERNAME@ macro
fi
at 23 1 " Press any key to resume to pc/x!"

# Labels in magenta, values in cyan; the prompt's host name in magenta.
prompt=$(tmux -L "$sock" capture-pane -p -e -t door | sed -n 23p)
grep -qP '\e\[(0;)?35m[^\e]*pc/x' <<<"$prompt" || fail "prompt colours: $(cat -v <<<"$prompt")"
colours=$(tmux -L "$sock" capture-pane -p -e -t door | sed -n 11p)
grep -qP '\e\[(0;)?35m[^\e]*Board' <<<"$colours" || fail "label not magenta: $(cat -v <<<"$colours")"
grep -qP '\e\[(0;)?36m[^\e]*Miravelt Demo' <<<"$colours" || fail "value not cyan: $(cat -v <<<"$colours")"

tmux -L "$sock" send-keys -t door x
wait_for "DOOR-ENDED" 10 || fail "the door did not end after a key"
[ "$(cat "$work/exit")" = "EXIT=0" ] || fail "exit status: $(cat "$work/exit")"
[ "$(tmux -L "$sock" display -p -t door '#{alternate_on}')" = "0" ] || fail "still on the alternate screen"
[ "$(tmux -L "$sock" display -p -t door '#{cursor_flag}')" = "1" ] || fail "cursor left hidden"
if [ -n "$bbsfiles" ]; then
  # The minutes went back to the BBS: 60 at start, not more after the call.
  minutes=$("$bbsfiles" show "$work/PCEDOOR.DA0" | sed -n 's/^MinutesLeft = //p')
  [ -n "$minutes" ] && [ "$minutes" -le 60 ] && [ "$minutes" -ge 58 ] || fail "MinutesLeft written back: '$minutes'"
fi
echo "PASS"
