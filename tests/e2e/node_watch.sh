#!/usr/bin/env bash
# The sysop's seat from another terminal: bbsnode runs the door headless
# for a telnet caller; nodewatch in other panes shows the node's screen and
# bar and types its hot keys (F2, Shift+Right, Alt+C chat with the caller),
# two watchers at once, detach and attach again, another user refused, 50
# lines on a 25-row watcher, and
# Alt+H hanging the caller up with the watcher told the node ended.
set -u
bin=$1
board=$2
bbsnode=$3
nodewatch=$4
name=nodewatch
if ! command -v telnet >/dev/null; then
  echo "SKIP: no telnet client (tools/packages.sh installs it)"
  exit 0
fi
. "$(dirname "$0")/door_session.sh"
run="$work/run"
mkdir -m 700 "$run"

tmux -L "$sock" -f /dev/null new-session -d -s bbs -x 100 -y 25 \
  "cd '$work' && XDG_RUNTIME_DIR='$run' '$bbsnode' --dir . --from board.txt --listen 127.0.0.1:0 --nodes 2 -- '$bin'; sleep 30"
wait_for "listening on 127.0.0.1:" 10 bbs || fail "bbsnode did not listen"
port=$(pane bbs | sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' | head -1)
tmux -L "$sock" new-session -d -s caller -x 80 -y 24 "telnet 127.0.0.1 $port; sleep 30"
wait_for "Press any key to resume" 10 caller || fail "the caller never saw the prompt"
wait_for "(nodewatch 1)" 5 bbs || { pane bbs; fail "the door did not say where to watch it"; }

watcher() {  # session: nodewatch 1 in it
  tmux -L "$sock" kill-session -t "$1" 2>/dev/null
  tmux -L "$sock" new-session -d -s "$1" -x 80 -y 25 \
    "XDG_RUNTIME_DIR='$run' TERM=tmux-256color '$nodewatch' 1; echo \"WATCH-ENDED=\$?\"; sleep 30"
}
wkeys() { tmux -L "$sock" send-keys -t "$@"; sleep 0.2; }

watcher w1
wait_for "VOLSAR door kit version 2.67" 5 w1 || { pane w1; fail "no status bar on the watcher"; }
wait_for "Miravelt Demo" 5 w1 || { pane w1; fail "no info screen on the watcher"; }

wkeys w1 F2
wait_for " LvL [" 5 w1 || { pane w1; fail "F2 did not show page 2"; }
wkeys w1 S-Right
wait_for "Min [ 65]" 5 w1 || { pane w1; fail "Shift+Right did not add five minutes"; }

# A second watcher sees the same, and types too.
watcher w2
wait_for "Min [ 65]" 5 w2 || { pane w2; fail "the second watcher has not the screen"; }
wkeys w2 F4
wait_for "Baud rate" 5 w1 || { pane w1; fail "the second watcher's F4 did not reach the node"; }
wkeys w2 C-]
wait_for "detached; the door keeps running" 5 w2 || { pane w2; fail "no detach"; }

# Another user is refused; the node goes on.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  said=$(XDG_RUNTIME_DIR="$run" setpriv --reuid=65534 --regid=65534 --clear-groups \
    "$nodewatch" 1 2>&1 </dev/null)
  status=$?
  [ "$status" = 2 ] || fail "another user's watcher: exit $status ($said)"
  grep -q "refused" <<<"$said" || fail "another user's watcher was not refused: $said"
  wkeys w1 F2
  wait_for " LvL [" 5 w1 || { pane w1; fail "the node was disturbed by the refused watcher"; }
else
  echo "note: not root or no setpriv: another user's watcher not tried"
fi

# Chat: the sysop's and the caller's lines on both sides.
wkeys w1 M-c
wkeys w1 s y s o p Enter
tmux -L "$sock" send-keys -t caller c a l l e r
sleep 0.5
for s in w1 caller; do
  wait_for "sysop" 5 "$s" || { pane "$s"; fail "the sysop's chat line is not on $s"; }
  wait_for "caller" 5 "$s" || { pane "$s"; fail "the caller's chat line is not on $s"; }
done
wkeys w1 Escape

# Detached and attached again: the whole screen and the bar as they are.
wkeys w1 C-]
wait_for "WATCH-ENDED=0" 5 w1 || { pane w1; fail "no detach"; }
watcher w1
wait_for " LvL [" 5 w1 || { pane w1; fail "attached again: no bar"; }
wait_for "Min [ 65]" 5 w1 || { pane w1; fail "attached again: not the bar as it was"; }
wait_for "sysop" 5 w1 || { pane w1; fail "attached again: not the screen as it was"; }

# 50 lines on the watcher's 25 rows: the bar kept, the note of the rows in view.
wkeys w1 S-End
wait_for " of 50" 5 w1 || { pane w1; fail "Shift+End: no 50 lines on the watcher"; }
wait_for " LvL [" 5 w1 || { pane w1; fail "Shift+End: the bar is not kept"; }
wkeys w1 S-End

wkeys w1 M-h
wait_for "the node ended, exit code 0" 10 w1 || { pane w1; fail "the watcher was not told the node ended"; }
wait_for "node 1: exit code 0" 10 bbs || { pane bbs; fail "no exit code 0 after Alt+H"; }
wait_for "node 1: PCEDOOR.DA1: MinutesLeft: 60 -> 65" 5 bbs || { pane bbs; fail "the minutes did not reach the records"; }
wait_for "closed by foreign host" 5 caller || { pane caller; fail "the caller was not hung up"; }
[ -e "$run/miravelt/node1" ] && fail "the socket outlived the door"
echo PASS
