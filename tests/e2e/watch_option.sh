#!/usr/bin/env bash
# The --watch platform option: a door with a terminal opens its seat only
# when asked, and is then watched and typed on from another pane as well
# as its own; a headless door told --watch=off opens none. Neither word
# reaches the door's own switches (it would be a malformed one).
set -u
bin=$1
board=$2
nodewatch=$3
name=watchoption
. "$(dirname "$0")/door_session.sh"
run="$work/run"
mkdir -m 700 "$run"

# Headless and told not to listen: no socket, and not a word of one (the
# board has no records, which the door says).
( cd "$work" && XDG_RUNTIME_DIR="$run" exec "$bin" --watch=off >"$work/off.out" 2>"$work/off.err" </dev/null ) &
off=$!
sleep 1
kill -0 "$off" 2>/dev/null || fail "the door told --watch=off ended: $(cat "$work/off.out" "$work/off.err")"
[ -z "$(ls -A "$run")" ] || fail "--watch=off: a seat was opened: $(ls -R "$run")"
grep -q "seat" "$work/off.err" && fail "--watch=off: standard error: $(cat "$work/off.err")"
kill -TERM "$off"
wait "$off"
status=$?
[ "$status" = 99 ] || fail "--watch=off: exit $status on SIGTERM, not the local call's 99"

# With a terminal and no option: no seat.
start_door "$bin" "XDG_RUNTIME_DIR='$run'"
wait_for "Press any key" 10 || fail "no prompt"
sleep 0.5
[ -e "$run/miravelt/node0" ] && fail "a door with a terminal opened a seat unasked"
keys x
wait_for "DOOR-ENDED" 10 || fail "the door did not end"
tmux -L "$sock" kill-session -t door

# With a terminal and --watch: both screens, keys from both.
tmux -L "$sock" -f /dev/null new-session -d -s door -x 80 -y 25 \
  "cd '$work' && TERM=tmux-256color XDG_RUNTIME_DIR='$run' '$bin' --watch; echo \"EXIT=\$?\" > '$work/exit'; echo DOOR-ENDED; sleep 30"
wait_for "Press any key" 10 || fail "no prompt with --watch"
tmux -L "$sock" new-session -d -s w -x 80 -y 25 \
  "XDG_RUNTIME_DIR='$run' TERM=tmux-256color '$nodewatch' 0; echo \"WATCH-ENDED=\$?\"; sleep 30"
wait_for "Miravelt Demo" 5 w || { pane w; fail "the watcher has not the screen"; }
tmux -L "$sock" send-keys -t w F2
wait_for " LvL [" 5 || fail "the watcher's F2 did not reach the door's own screen"
wait_for " LvL [" 5 w || { pane w; fail "the watcher does not show page 2"; }
keys F4
wait_for "Baud rate" 5 w || { pane w; fail "the door's own F4 is not on the watcher"; }
keys x
wait_for "DOOR-ENDED" 10 || fail "the door did not end after its own key"
[ "$(cat "$work/exit")" = "EXIT=0" ] || fail "exit status: $(cat "$work/exit")"
wait_for "the node ended, exit code 0" 5 w || { pane w; fail "the watcher was not told"; }
# Said once, after the screen was given back (the pane's wrapped lines joined).
said=$(tmux -L "$sock" capture-pane -p -J -t door | grep -c "node 0: the sysop's seat is at $run/miravelt/node0 (nodewatch 0)")
[ "$said" = 1 ] || fail "the seat's line was said $said times"
echo PASS
