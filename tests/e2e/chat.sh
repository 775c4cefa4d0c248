#!/usr/bin/env bash
# Sysop chat in tmux on a local call: the sysop's keys appear in the sysop's
# chat colour, Backspace erases, Enter starts a new line, a hot key works
# inside chat without being echoed, ESC ends it, and a key then ends the door.
set -u
bin=$1
board=$2
sock="miravelt-chat-$$"
work=$(mktemp -d)
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- pane ---"; tmux -L "$sock" capture-pane -p -t door 2>/dev/null; exit 1; }

cp -r "$board"/. "$work"/
tmux -L "$sock" -f /dev/null new-session -d -s door -x 80 -y 25 \
  "cd '$work' && TERM=tmux-256color '$bin'; echo \"EXIT=\$?\" > '$work/exit'; echo DOOR-ENDED; sleep 30"
pane() { tmux -L "$sock" capture-pane -p -t door; }
wait_for() {
  local i
  for ((i = 0; i < $2 * 10; i++)); do pane | grep -qF -- "$1" && return 0; sleep 0.1; done
  return 1
}
keys() { tmux -L "$sock" send-keys -t door "$@"; sleep 0.15; }

wait_for "Press any key" 10 || fail "no prompt"
keys M-c
keys h i BSpace '!' Enter o k
keys F2
wait_for " LvL [" 5 || fail "F2 inside chat did not show page 2"
keys Escape
sleep 0.3
screen=$(pane)
[ "$(sed -n 24p <<<"$screen" | sed 's/ *$//')" = "h!" ] || fail "row 24: '$(sed -n 24p <<<"$screen")'"
[ "$(sed -n 25p <<<"$screen" | sed 's/ *$//')" = "ok" ] || fail "row 25: '$(sed -n 25p <<<"$screen")'"
# The sysop's chat colour: bright yellow (colour 14) when no board configuration was read.
row=$(tmux -L "$sock" capture-pane -p -e -t door | sed -n 24p)
grep -qP '\e\[(1;)?(93|33)m[^\e]*h' <<<"$row" || fail "chat colour: $(cat -v <<<"$row")"
grep -q "DOOR-ENDED" <<<"$screen" && fail "ESC ended the door instead of the chat"
keys x
wait_for "DOOR-ENDED" 10 || fail "the door did not end after chat and a key"
[ "$(cat "$work/exit")" = "EXIT=0" ] || fail "exit status: $(cat "$work/exit")"
echo PASS
