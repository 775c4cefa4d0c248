#!/usr/bin/env bash
# What the caller sees is what the sysop sees: the door listening on COM1,
# the caller's end (lineloop, through an ANSI-BBS terminal's CP437 glyphs
# and clear-screen) in a second tmux session; the caller's 23 rows equal
# the sysop's screen below its two-row status bar, text and colours.
set -u
bin=$1
board=$2
bbsfiles=$3
lineloop=$4
name=caller-screen
. "$(dirname "$0")/door_session.sh"
. "$(dirname "$0")/caller_session.sh"
terminal="$(cd "$(dirname "$0")" && pwd)/bbs_terminal.pl"

start_listening_door "$bin" "$bbsfiles"
start_caller "'$lineloop' tcp:127.0.0.1:$port | '$terminal'"
caller_wait_for "Press any key to resume" 10 || { caller_pane; fail "the caller never saw the prompt"; }
wait_for "Press any key to resume" 10 || fail "the sysop never saw the prompt"
sleep 0.3  # the last redraw of either screen

sysop=$(tmux -L "$sock" capture-pane -p -t door -S 2 -E 24)
caller=$(tmux -L "$sock" capture-pane -p -t caller -S 0 -E 22)
grep -qF "Rowan Tidewell" <<<"$caller" || fail "the caller's screen lacks the pairs"
if [ "$sysop" != "$caller" ]; then
  diff <(echo "$sysop") <(echo "$caller") | head -40
  fail "the caller's screen differs from the sysop's"
fi

tmux -L "$sock" send-keys -t caller x
wait_for "DOOR-ENDED" 10 || fail "the door did not end after the caller's key"
[ "$(cat "$work/exit")" = "EXIT=0" ] || fail "exit status: $(cat "$work/exit")"
echo "PASS"
