# Sourced by the end-to-end scripts of the sysop's DOS shell (after
# door_session.sh): in the shell Alt+J opened, the sysop runs a command
# whose output must show on their terminal and which must run in the
# door's directory.
shell_runs_command() {
  keys 'echo hi; pwd > shell-ran-in' Enter
  local i ran
  for ((i = 0; i < 50; i++)); do [ -s "$work/shell-ran-in" ] && break; sleep 0.1; done
  pane | grep -qx "hi *" || fail "the shell's output is not on the sysop's terminal"
  ran=$(cat "$work/shell-ran-in" 2>/dev/null)
  [ "$ran" = "$(cd "$work" && pwd -P)" ] || [ "$ran" = "$work" ] ||
    fail "the command ran in '$ran', not the door's directory"
}
