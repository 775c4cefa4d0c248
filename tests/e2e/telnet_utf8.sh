#!/usr/bin/env bash
# Debian's telnet client in a UTF-8 tmux pane as the caller of a door whose
# COM1 is a listen: line with ,utf8: the caller's 23 rows show the
# picture's frame as box drawing and equal the sysop's screen below its
# status bar, text and places; an accented key from the caller ends the
# door with exit code 0.
set -u
bin=$1
board=$2
bbsfiles=$3
name=telnet-utf8
if ! command -v telnet >/dev/null; then
  echo "SKIP: no telnet client (tools/packages.sh installs it)"
  exit 0
fi
export LC_ALL=C.UTF-8
. "$(dirname "$0")/door_session.sh"
. "$(dirname "$0")/caller_session.sh"

start_listening_door "$bin" "$bbsfiles" ",utf8"
start_caller "telnet 127.0.0.1 $port"
caller_wait_for "Press any key to resume" 10 || { caller_pane; fail "the caller never saw the prompt"; }
wait_for "Press any key to resume" 10 || fail "the sysop never saw the prompt"
sleep 0.3  # the last redraw of either screen

sysop=$(tmux -L "$sock" capture-pane -p -t door -S 2 -E 24)
caller=$(tmux -L "$sock" capture-pane -p -t caller -S 0 -E 22)
grep -qF "Rowan Tidewell" <<<"$caller" || fail "the caller's screen lacks the pairs"
grep -qF "═" <<<"$caller" || { echo "$caller"; fail "the caller's frame is not box drawing"; }
if [ "$sysop" != "$caller" ]; then
  diff <(echo "$sysop") <(echo "$caller") | head -40
  fail "the caller's screen differs from the sysop's"
fi

tmux -L "$sock" send-keys -t caller -l "é"
wait_for "DOOR-ENDED" 10 || fail "the door did not end after the caller's key"
[ "$(cat "$work/exit")" = "EXIT=0" ] || fail "exit status: $(cat "$work/exit")"
echo "PASS"
