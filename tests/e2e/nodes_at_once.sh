#!/usr/bin/env bash
# bbsnode with three nodes and three telnet callers at once: the doors run
# headless, each node is listed and can be watched, each call ends with its
# own exit code on bbsnode's terminal (a key 0, Alt+Q 1, the caller gone
# 99), and the terminal keeps its mode.
set -u
bin=$1
board=$2
bbsnode=$3
nodewatch=$4
name=nodes
if ! command -v telnet >/dev/null; then
  echo "SKIP: no telnet client (tools/packages.sh installs it)"
  exit 0
fi
. "$(dirname "$0")/door_session.sh"
run="$work/run"
mkdir -m 700 "$run"
export XDG_RUNTIME_DIR="$run"

tmux -L "$sock" -f /dev/null new-session -d -s bbs -x 100 -y 30 \
  "cd '$work' && stty -a > before && XDG_RUNTIME_DIR='$run' '$bbsnode' --dir . --from board.txt --listen 127.0.0.1:0 --nodes 3 --calls 3 -- '$bin'; stty -a > after; echo BBS-ENDED; sleep 30"
wait_for "listening on 127.0.0.1:" 10 bbs || fail "bbsnode did not listen"
port=$(pane bbs | sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' | head -1)
for n in 1 2 3; do
  tmux -L "$sock" new-session -d -s "caller$n" -x 80 -y 24 "telnet 127.0.0.1 $port; sleep 30"
  wait_for "Press any key to resume" 10 "caller$n" || fail "caller $n never saw the prompt"
  wait_for "(nodewatch $n)" 5 bbs || { pane bbs; fail "node $n did not say where to watch it"; }
done

list=$("$nodewatch" --list)
for n in 1 2 3; do
  grep -qE "^$n +Rowan Tidewell +60 " <<<"$list" || fail "node $n not listed: $list"
done

# Each node watched; which node a watcher has shows in how each ends.
for n in 1 2 3; do
  tmux -L "$sock" new-session -d -s "w$n" -x 80 -y 25 \
    "TERM=tmux-256color '$nodewatch' $n; echo \"WATCH-ENDED=\$?\"; sleep 30"
  wait_for "Miravelt Demo" 5 "w$n" || { pane "w$n"; fail "node $n: no screen on its watcher"; }
done
tmux -L "$sock" send-keys -t w2 M-q
wait_for "the node ended, exit code 1" 10 w2 || { pane w2; fail "node 2: Alt+Q"; }
tmux -L "$sock" send-keys -t caller1 x
wait_for "the node ended, exit code 0" 10 w1 || { pane w1; fail "node 1: the caller's key"; }
tmux -L "$sock" kill-session -t caller3
wait_for "the node ended, exit code 99" 10 w3 || { pane w3; fail "node 3: the caller gone"; }

wait_for "BBS-ENDED" 10 bbs || { pane bbs; fail "bbsnode did not end after three calls"; }
screen=$(pane bbs)
for want in "node 1: exit code 0" "node 2: exit code 1" "node 3: exit code 99"; do
  grep -qF "$want" <<<"$screen" || { echo "$screen"; fail "no '$want'"; }
done
diff "$work/before" "$work/after" || fail "the terminal's mode changed"
echo PASS
