#!/usr/bin/env bash
# The sysop's DOS shell in tmux on a local call: Alt+J leaves the door's
# screen for the host's shell, a command there runs in the door's directory,
# exit draws the door's screen again with "Thnx for waiting." after the
# leaving text, the keys typed in the shell never reach the door, and a key
# then ends it.
set -u
bin=$1
board=$2
name=shell
. "$(dirname "$0")/door_session.sh"
. "$(dirname "$0")/shell_session.sh"

start_door "$bin" SHELL=/bin/sh

wait_for "Press any key" 10 || fail "no prompt"
keys M-j
wait_for "SysOp has left the building..." 5 && fail "the door's screen stayed up during the shell"
shell_runs_command
keys exit Enter
wait_for "Thnx for waiting." 5 || fail "no return message after the shell"
screen=$(pane)
grep -qF "SysOp has left the building...Thnx for waiting." <<<"$screen" ||
  fail "the messages are not one after the other"
grep -q "DOOR-ENDED" <<<"$screen" && fail "a key typed in the shell reached the door"
keys x
wait_for "DOOR-ENDED" 10 || fail "the door did not end after the shell and a key"
[ "$(cat "$work/exit")" = "EXIT=0" ] || fail "exit status: $(cat "$work/exit")"
echo PASS
