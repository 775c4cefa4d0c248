# Sourced by the end-to-end scripts of a remote call (after door_session.sh):
# the demo board with a caller on COM1, the door listening for that caller
# on a loopback port, and the caller's terminal as a second tmux session
# of the same server, 80x24, read back like the sysop's.

# Whether something listens on the loopback TCP port.
listening() {
  local hex; hex=$(printf '%04X' "$1")
  awk -v p="$hex" 'NR > 1 { split($2, a, ":"); if (a[2] == p && $4 == "0A") f = 1 } END { exit !f }' \
    /proc/net/tcp
}

# Starts the door on COM1=listen:127.0.0.1:$port, a port of its own: a
# port someone else took ends the door at once, and another is tried.
start_listening_door() {  # binary, bbsfiles[, line options: ",utf8"]
  "$2" write "$work" --node 0 --fresh --from "$board/board.txt" LocalLogin=0 ComPort=1 >/dev/null ||
    fail "bbsfiles write"
  local try i
  for try in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    rm -f "$work/exit"
    start_door "$1" "PCEXPRESS='$work' COM1=listen:127.0.0.1:$port${3:-}"
    for ((i = 0; i < 50; i++)); do
      listening "$port" && return 0
      [ -e "$work/exit" ] && break
      sleep 0.1
    done
    tmux -L "$sock" kill-session -t door 2>/dev/null
  done
  fail "the door never listened"
}

# The caller's terminal runs a command; its pane is read like the door's.
start_caller() {  # command
  tmux -L "$sock" new-session -d -s caller -x 80 -y 24 "$1; echo CALLER-ENDED; sleep 30"
}
caller_pane() { pane caller; }
caller_wait_for() { wait_for "$1" "$2" caller; }  # text, seconds
