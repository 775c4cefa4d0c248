#!/usr/bin/env bash
# Debian's telnet client as the caller of a door listening on COM1: it sees
# the kit's output (the info screen's pairs where the door placed them, the
# closing prompt), and the key it sends ends the door with exit code 0.
set -u
bin=$1
board=$2
bbsfiles=$3
name=telnet
if ! command -v telnet >/dev/null; then
  echo "SKIP: no telnet client (tools/packages.sh installs it)"
  exit 0
fi
. "$(dirname "$0")/door_session.sh"
. "$(dirname "$0")/caller_session.sh"

start_listening_door "$bin" "$bbsfiles"
start_caller "telnet 127.0.0.1 $port"
caller_wait_for "Press any key to resume" 10 || { echo "--- caller ---"; caller_pane; fail "the caller never saw the prompt"; }

screen=$(caller_pane)
at() {  # caller's row, column, text: the text must stand there
  local line; line=$(sed -n "${1}p" <<<"$screen")
  [ "${line:$(($2 - 1)):${#3}}" = "$3" ] ||
    { echo "--- caller ---"; echo "$screen"; fail "caller row $1 col $2: wanted '$3', got '${line:$(($2 - 1)):${#3}}'"; }
}
# The door's row r: the caller has no status bar, the sysop's screen does.
at 9 11 "Board"
at 9 22 "Miravelt Demo"
at 17 56 "Rowan Tidewell"   # through the @USERNAME@ macro

tmux -L "$sock" send-keys -t caller x
wait_for "DOOR-ENDED" 10 || fail "the door did not end after the caller's key"
[ "$(cat "$work/exit")" = "EXIT=0" ] || fail "exit status: $(cat "$work/exit")"
caller_wait_for "Connection closed by foreign host" 5 || { caller_pane; fail "the caller's line stayed up"; }
echo "PASS"
