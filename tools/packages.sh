# The packages the build, the tests and the demo need (Debian and Ubuntu
# names), and what installs those that are missing. Sourced by
# run-tests.sh, run-demo.sh and .ci/run, so the three never disagree.

miravelt_packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev
                   libbenchmark-dev ncurses-bin lld tmux libvterm-dev telnet)

# Installs the missing packages with apt-get (through sudo unless root);
# does nothing when all are there or the system has no dpkg to ask.
# Fails when something missing could not be installed.
install_missing_packages() {
  command -v dpkg-query >/dev/null 2>&1 || return 0
  local missing=() p
  for p in "${miravelt_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing ${missing[*]}" >&2
  # sudo clears the environment, so the front end is set on apt-get's own
  # command line; its input is kept off the terminal the door runs on.
  local apt="$sudo env DEBIAN_FRONTEND=noninteractive apt-get"
  # The package lists are fetched only when the install fails without
  # them, as it does on a fresh machine.
  $apt install -y "${missing[@]}" </dev/null ||
    { $apt update </dev/null && $apt install -y "${missing[@]}" </dev/null; }
}
