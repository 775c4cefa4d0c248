#!/usr/bin/env bash
# The door stopped from outside (SIGTSTP, as job control stops it) gives
# the sysop's terminal back as it found it: the alternate screen left, the
# cursor shown, the line discipline cooked again. Continued (SIGCONT), it
# takes the terminal back, draws its whole screen again and goes on: a key
# still ends it with exit code 0.
set -u
bin=$1
board=$2
name=stop-continue
. "$(dirname "$0")/door_session.sh"

# As a job-control shell runs it: the door in a process group of its own,
# in the terminal's foreground, its parent waiting in the same session (a
# stop in an orphaned group, such as a tmux pane's own, is discarded).
cat >"$work/job.pl" <<'PERL'
use POSIX;
my $pid = fork;
if ($pid == 0) {
  setpgid(0, 0);
  $SIG{TTOU} = 'IGNORE';
  tcsetpgrp(0, getpid());
  $SIG{TTOU} = 'DEFAULT';
  exec @ARGV or exit 127;
}
# Perl's $? reads 0 for a stop; the native status tells them apart.
while (waitpid($pid, WUNTRACED) == $pid) {
  my $status = ${^CHILD_ERROR_NATIVE};
  exit WEXITSTATUS($status) if WIFEXITED($status);
  exit 128 + WTERMSIG($status) if WIFSIGNALED($status);
}
PERL
printf '#!/bin/sh\nexec perl "%s" "%s"\n' "$work/job.pl" "$bin" >"$work/job"
chmod +x "$work/job"
start_door "$work/job"
wait_for "Press any key" 10 || fail "no closing prompt"
door_pid() {
  local job
  job=$(pgrep -P "$(tmux -L "$sock" display -p -t door '#{pane_pid}')" perl | head -1)
  [ -n "$job" ] && pgrep -P "$job" | head -1
}
pid=$(door_pid)
[ -n "$pid" ] || fail "the door's process not found"
tty=$(tmux -L "$sock" display -p -t door '#{pane_tty}')
state() { tmux -L "$sock" display -p -t door "#{$1}"; }

kill -TSTP "$pid"
for ((i = 0; i < 50; i++)); do [ "$(ps -o stat= -p "$pid" | cut -c1)" = T ] && break; sleep 0.1; done
[ "$(ps -o stat= -p "$pid" | cut -c1)" = T ] || fail "the door did not stop"
[ "$(state alternate_on)" = 0 ] || fail "stopped, but the alternate screen is still on"
[ "$(state cursor_flag)" = 1 ] || fail "stopped, but the cursor is hidden"
stty -a -F "$tty" | grep -qw icanon || fail "stopped, but the terminal is left raw: $(stty -F "$tty")"

kill -CONT "$pid"
for ((i = 0; i < 50; i++)); do [ "$(state alternate_on)" = 1 ] && break; sleep 0.1; done
[ "$(state alternate_on)" = 1 ] || fail "continued, but the door's screen is not back"
stty -a -F "$tty" | grep -qw -- -icanon || fail "continued, but the terminal is not raw again"
# Drawn afresh: clear what is there now and the door must paint it again.
tmux -L "$sock" send-keys -t door -R
wait_for "Press any key" 5 || fail "continued, but the screen was not drawn again"
keys x
wait_for "DOOR-ENDED" 10 || fail "the door did not end on a key after it was continued"
[ "$(cat "$work/exit")" = "EXIT=0" ] || fail "exit status: $(cat "$work/exit")"
echo "PASS"
