#!/usr/bin/env bash
# Fails when a layer above the platform includes a host header or the
# platform's insides (the machine, its models, its host bridges), or a
# layer includes one above it.
set -u
root=$1
fail=0
host='#include <(unistd|fcntl|termios|poll|dirent|dlfcn|signal|curses|ncurses|sys/)'
if grep -rnE "$host" "$root"/ansi "$root"/door "$root"/volsar "$root"/kit "$root"/console "$root"/comm "$root"/shell "$root"/platform/*.h "$root"/platform/*.cpp "$root"/platform/pc 2>/dev/null; then
  echo "host headers above platform/host"; fail=1
fi
# Above the platform only its headers are seen: BIOS data through
# platform/bios_data.h, never the machine that holds it; the door's entry
# goes through the platform start-up.
inside='#include "platform/(pc/|host/)'
if grep -rnE "$inside" "$root"/door "$root"/volsar "$root"/kit "$root"/console "$root"/comm "$root"/shell 2>/dev/null; then
  echo "the platform's insides included above it"; fail=1
fi
check() {  # folder, then the folders it must not include
  local dir=$1; shift
  for up in "$@"; do
    if grep -rnE "#include [\"<]$up/" "$root/$dir" 2>/dev/null; then echo "$dir includes $up"; fail=1; fi
  done
}
# The escape-sequence parser is a leaf: the console and the host line
# both stand on it.
if grep -rn '#include "' "$root"/ansi 2>/dev/null | grep -v '#include "ansi/'; then
  echo "ansi includes the project"; fail=1
fi
check platform door volsar kit console comm shell
check console door volsar kit comm shell
check comm door volsar kit console shell
check shell door volsar kit console comm
check kit door volsar
check volsar door
exit $fail
