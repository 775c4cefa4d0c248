#!/usr/bin/env bash
# The sysop's DOS shell in tmux on a local call: Alt+J leaves the door's
# screen for the host's shell, the door's last screen staying above the
# shell's prompt (the one the kit's PROMPT asks for), a command there runs
# in the door's directory, exit draws the door's screen again with "Thnx
# for waiting." after the leaving text, the keys typed in the shell never
# reach the door, and a key then ends it, its last screen staying too. The
# door is swapped out to a file meanwhile (no EMS or XMS here): it exists
# while the shell runs, owner-only, in TMP's directory (or, with "tmpdir"
# given, where neither TMP nor TEMP is set, in the host's TMPDIR), never in
# the board's, and is gone after.
set -u
bin=$1
board=$2
swapvia=${3:-tmp}
name=shell
. "$(dirname "$0")/door_session.sh"
. "$(dirname "$0")/shell_session.sh"

mkdir -p "$work/swapdir"
if [ "$swapvia" = tmpdir ]; then
  start_door "$bin" env -u TMP -u TEMP TMPDIR="$work/swapdir" SHELL=/bin/sh
else
  start_door "$bin" SHELL=/bin/sh TMP="$work/swapdir"
fi
# Swap files as DOS names them when it makes the name up: 8 hex digits.
swap_files() { find "$work" -type f -name '????????' -printf '%m %h/%f\n' | grep -E '/[0-9A-F]{8}$'; }

wait_for "Press any key" 10 || fail "no prompt"
keys M-j
wait_for 'Type "EXIT" to return to VOLSAR Version 2.67' 5 || fail "no shell prompt from PROMPT"
[ "$(tmux -L "$sock" display -p -t door '#{alternate_on}')" = "0" ] ||
  fail "the door's screen stayed up during the shell"
prompt=$(pane | grep -A1 -F 'Type "EXIT" to return to VOLSAR Version 2.67' | tail -1)
[ "${prompt%% *}" = "$(cd "$work" && pwd -P)>" ] || [ "${prompt%% *}" = "$work>" ] ||
  fail "the prompt's second line is not the directory and '>': '$prompt'"
above=$(pane | sed 's/ *$//' | grep -B1 -F 'Type "EXIT" to return to VOLSAR Version 2.67' | head -1)
[ "$above" = "SysOp has left the building..." ] || fail "not the leaving text above the prompt: '$above'"
pane | grep -qF " Press any key to resume to pc/x!" || fail "the door's last screen is not above the shell"
shell_runs_command
swap_files > "$work/swap-seen"
# The shell holds nothing of the door's: only its terminal (and the file
# its loop writes to).
keys 'for f in /proc/$$/fd/*; do readlink $f; done > child-fds' Enter
for ((i = 0; i < 50; i++)); do [ -s "$work/child-fds" ] && break; sleep 0.1; done
own='^(/dev/pts/[0-9]+|/dev/tty|.*/child-fds)$'
grep -qEv "$own" "$work/child-fds" &&
  fail "the shell inherited the door's descriptors: $(grep -Ev "$own" "$work/child-fds")"
[ "$(wc -l <"$work/swap-seen")" = 1 ] || fail "swap files while the shell runs: $(cat "$work/swap-seen")"
grep -q '^600 ' "$work/swap-seen" || fail "the swap file is not owner-only: $(cat "$work/swap-seen")"
grep -q " $work/swapdir/" "$work/swap-seen" || fail "the swap file is not in swapdir: $(cat "$work/swap-seen")"
keys exit Enter
wait_for "Thnx for waiting." 5 || fail "no return message after the shell"
[ -z "$(swap_files)" ] || fail "the swap file is left after the shell: $(swap_files)"
screen=$(pane)
grep -qF "SysOp has left the building...Thnx for waiting." <<<"$screen" ||
  fail "the messages are not one after the other"
grep -q "DOOR-ENDED" <<<"$screen" && fail "a key typed in the shell reached the door"
keys x
wait_for "DOOR-ENDED" 10 || fail "the door did not end after the shell and a key"
last=$(pane | sed 's/ *$//; /^DOOR-ENDED$/,$d' | grep -v '^$' | tail -1)
[ "$last" = "SysOp has left the building...Thnx for waiting." ] ||
  fail "the door's last screen does not stay above what comes next: '$last'"
[ "$(cat "$work/exit")" = "EXIT=0" ] || fail "exit status: $(cat "$work/exit")"
echo PASS
