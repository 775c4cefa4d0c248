#!/usr/bin/env bash
# Debian's telnet client as the caller of bbsnode started the way a BBS of
# today starts its door (a drop file kind, an I/O way): the caller and the
# sysop both see the closing prompt, the sysop's Shift+Right comes back in
# the drop file, and the caller's key ends the door with exit code 0 and
# the caller still connected for the node's goodbye.
set -u
bin=$1
board=$2
bbsnode=$3
kind=$4
io=$5
name=dropfile-$kind-$io
if ! command -v telnet >/dev/null; then
  echo "SKIP: no telnet client (tools/packages.sh installs it)"
  exit 0
fi
. "$(dirname "$0")/door_session.sh"
. "$(dirname "$0")/caller_session.sh"

tmux -L "$sock" -f /dev/null new-session -d -s door -x 80 -y 25 \
  "cd '$work' && TERM=tmux-256color TMPDIR='$work/tmp' '$bbsnode' --dir '$work' --from board.txt --listen 127.0.0.1:0 --calls 1 --dropfile=$kind --io=$io -- '$bin'; echo DOOR-ENDED; sleep 30"
mkdir -p "$work/tmp"
wait_for "listening on 127.0.0.1:" 10 || fail "bbsnode never listened"
port=$(pane | sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' | head -1)

start_caller "telnet 127.0.0.1 $port"
caller_wait_for "Press any key to resume" 10 || { echo "--- caller ---"; caller_pane; fail "the caller never saw the prompt"; }
wait_for "Press any key to resume" 10 || fail "the sysop never saw the prompt"
keys S-Right
tmux -L "$sock" send-keys -t caller x
wait_for "node 1: exit code 0" 10 || fail "the door did not end with 0 after the caller's key"
case $kind in
  door32) file=door32.sys ;;
  doorsys) file=door.sys ;;
  dorinfo) file=dorinfo1.def ;;
  *) file=PCEDOOR.DA1 ;;
esac
pane | grep -qE "node 1: $file: MinutesLeft: 60 -> 6[45]" || fail "the minutes did not come back in $file"
caller_wait_for "Back at the node. Goodbye!" 5 || { caller_pane; fail "the caller was not handed back"; }
[ -z "$(ls -A "$work/tmp")" ] || fail "the door left $(ls "$work/tmp") under TMPDIR"
echo "PASS"
