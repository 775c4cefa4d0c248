#!/usr/bin/env bash
# Writes door/text_order.txt: the functions a door runs in a local call on
# the sysop's terminal and in a remote call on a socket line (start-up, the
# whole screen, waiting, a key, the end), one symbol a line. The link puts
# them first in the door's text, so that the pages a door keeps resident
# hold what it runs and little else (the kernel maps a file's pages 64 KiB
# at a time around each one touched). A list gone stale costs memory, never
# correctness: run this again after big changes, and once more after the
# door is linked with the new list (each run also takes in where the door,
# as linked, first touches its pages).
#
#   tools/text-order.sh [BUILD_DIR]   (default build; needs valgrind and the
#                                      benchmarks built; perf if present)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
door=$build/door/miravelt
for f in "$door" "$build/bench/startup" "$build/bench/remote_call"; do
  [ -x "$f" ] || { echo "text-order.sh: $f is not built" >&2; exit 2; }
done
command -v valgrind >/dev/null || { echo "text-order.sh: valgrind is needed" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Runs both calls with the door started through the given wrapper script.
run_calls() {
  chmod +x "$scratch/door"
  "$build/bench/startup" --rounds 1 "$scratch/door" >/dev/null 2>&1 || true
  "$build/bench/remote_call" --rounds 1 --seconds 1 "$scratch/door" >/dev/null 2>&1 || true
}

# Every function callgrind saw run, each run into a file of its own.
printf '#!/bin/sh\nexec valgrind --tool=callgrind --demangle=no --callgrind-out-file=%s "%s" "$@"\n' \
  "$scratch/callgrind.%p" "$door" >"$scratch/door"
run_calls
# What the real CPU runs where valgrind's differs (the C library picks its
# string functions by CPU): the code where the door, as now linked, first
# touches each page.
if command -v perf >/dev/null; then
  printf '#!/bin/sh\nexec perf record -q -e page-faults -c 1 -d -o %s/perf.$$ "%s" "$@"\n' \
    "$scratch" "$door" >"$scratch/door"
  run_calls
fi

{
  # Unknown addresses left out; the C library's start (callgrind's "below
  # main") and the resolvers of its CPU-specific functions, which all run
  # at start, put in.
  cat "$scratch"/callgrind.* | sed -nE 's/^c?fn=\([0-9]+\) (.*)$/\1/p' |
    grep -v -e '^0x' -e '^(below'
  printf '%s\n' _start __libc_start_main_impl __libc_start_call_main
  nm "$door" | awk '$3 ~ /_ifunc$/ {print $3}'
  for data in "$scratch"/perf.*; do
    [ -e "$data" ] || continue
    perf script -i "$data" --no-demangle -F ip,sym,addr 2>/dev/null |
      awk '$1 == $3 && $2 != "[unknown]" {print $2}'
  done
} | sort -u >door/text_order.txt
echo "door/text_order.txt: $(wc -l <door/text_order.txt) functions"
