# Sourced by the end-to-end scripts: the door in a detached 80x25 tmux
# session of its own, in a scratch copy of a board, its pane read back.
# The script sets `name` and `board` before sourcing this.
sock="miravelt-$name-$$"
work=$(mktemp -d)
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- pane ---"; tmux -L "$sock" capture-pane -p -t door 2>/dev/null; exit 1; }
cp -r "$board"/. "$work"/

# The door runs in $work under TERM=tmux-256color with the given environment
# assignments (a TERM among them wins) and redirections; its exit status
# lands in $work/exit and the pane then shows DOOR-ENDED.
start_door() {  # binary, assignments and redirections...
  local bin=$1
  shift
  tmux -L "$sock" -f /dev/null new-session -d -s door -x 80 -y 25 \
    "cd '$work' && TERM=tmux-256color $* '$bin'; echo \"EXIT=\$?\" > '$work/exit'; echo DOOR-ENDED; sleep 30"
}

pane() { tmux -L "$sock" capture-pane -p -t "${1:-door}"; }
wait_for() {  # text, seconds[, session: the door's unless named]
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    pane "${3:-door}" | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
# The sysop types, as tmux send-keys names the keys, and the door gets a
# moment to act.
keys() { tmux -L "$sock" send-keys -t door "$@"; sleep 0.15; }
