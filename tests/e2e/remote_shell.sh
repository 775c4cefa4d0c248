#!/usr/bin/env bash
# The sysop's DOS shell during a remote call, with Debian's telnet client as
# the caller: the caller reads "SysOp has left the building...", the sysop
# gets the host's shell and runs a command in it, the caller's line stays
# quiet meanwhile (every byte the caller's terminal receives is counted),
# what the caller types meanwhile reaches neither the shell nor the door
# afterwards, and after exit the caller reads "Thnx for waiting.", is still
# connected, and a key of theirs ends the door with exit code 0.
set -u
bin=$1
board=$2
bbsfiles=$3
name=remote-shell
if ! command -v telnet >/dev/null; then
  echo "SKIP: no telnet client (tools/packages.sh installs it)"
  exit 0
fi
. "$(dirname "$0")/door_session.sh"
. "$(dirname "$0")/shell_session.sh"
. "$(dirname "$0")/caller_session.sh"

# The host's shell behind COMSPEC; the tmux server hands it to the door.
export SHELL=/bin/sh
start_listening_door "$bin" "$bbsfiles"
start_caller "telnet 127.0.0.1 $port"
received="$work/caller-received"
tmux -L "$sock" pipe-pane -t caller -o "cat >> '$received'"
bytes() { stat -c %s "$received" 2>/dev/null || echo 0; }
show_caller() { echo "--- caller ---"; caller_pane; }

caller_wait_for "Press any key to resume" 10 || { show_caller; fail "the caller never saw the prompt"; }
keys M-j
caller_wait_for "SysOp has left the building..." 5 || { show_caller; fail "the caller never read the leaving text"; }
wait_for 'Type "EXIT" to return to VOLSAR Version 2.67' 5 || fail "no shell prompt"
[ "$(tmux -L "$sock" display -p -t door '#{alternate_on}')" = "0" ] ||
  fail "the door's screen stayed up during the shell"
sleep 0.3  # anything still on its way to the caller
before=$(bytes)

# The caller types a command line of their own, bytes of the kit's hot keys
# (Alt+J, Alt+H as the sysop's keyboard would give them) and a key that
# would end the door; none of it may do anything, now or later.
tmux -L "$sock" send-keys -t caller 'echo caller-typed > caller-ran' Enter
tmux -L "$sock" send-keys -t caller -l $'\xa4\xa3'
tmux -L "$sock" send-keys -t caller x
shell_runs_command
sleep 0.5  # the caller's keys have had time to go wherever they go
[ -e "$work/caller-ran" ] && fail "the caller's typing reached the shell"
pane | grep -qF "caller-typed" && fail "the caller's typing shows on the sysop's terminal"
after=$(bytes)
[ "$after" = "$before" ] ||
  { show_caller; fail "the caller's line was not quiet during the shell: $((after - before)) bytes"; }

keys exit Enter
caller_wait_for "Thnx for waiting." 5 || { show_caller; fail "the caller never read the return text"; }
wait_for "Thnx for waiting." 5 || fail "no return message on the sysop's screen"
grep -qF "SysOp has left the building...Thnx for waiting." <<<"$(caller_pane)" ||
  { show_caller; fail "the caller's messages are not one after the other"; }
sleep 1  # a key typed during the shell would end the door by now
[ -e "$work/exit" ] && fail "a key the caller typed during the shell reached the door ($(cat "$work/exit"))"
caller_pane | grep -qF "Connection closed" && { show_caller; fail "the caller was dropped"; }

tmux -L "$sock" send-keys -t caller x
wait_for "DOOR-ENDED" 10 || fail "the door did not end after the caller's key"
[ "$(cat "$work/exit")" = "EXIT=0" ] || fail "exit status: $(cat "$work/exit")"
echo "PASS"
