#!/usr/bin/env bash
# Compiles every C++ fragment of the door author's guide against the kit's
# headers, each on its own with <volsar/volsar.h> in front; one that holds
# a main is linked with the kit's libraries too. An error names the
# guide's line.
# Usage: guide_fragments.sh GUIDE INCLUDE_DIR CXX "FLAGS" LIBRARY...
set -euo pipefail
guide=$1 include=$2 cxx=$3 flags=$4
shift 4
scratch=$(mktemp -d /tmp/volsar-guide-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# Each ```cpp block into a file of its own, a #line giving its place.
awk -v dir="$scratch" -v guide="$guide" '
  /^```cpp$/ { n++; file = sprintf("%s/fragment%02d.cpp", dir, n);
               print "#include <volsar/volsar.h>" > file;
               printf("#line %d \"%s\"\n", NR + 1, guide) > file; inside = 1; next }
  /^```$/ && inside { inside = 0; close(file); next }
  inside { print > file }
' "$guide"
count=$(find "$scratch" -name 'fragment*.cpp' | wc -l)
blocks=$(grep -c '^```cpp$' "$guide" || true)
if [ "$count" -eq 0 ] || [ "$count" -ne "$blocks" ]; then
  echo "FAIL: $count fragments taken from the $blocks C++ blocks of $guide" >&2; exit 1
fi
failed=0
for f in "$scratch"/fragment*.cpp; do
  # shellcheck disable=SC2086
  if grep -q 'int main(' "$f"; then
    "$cxx" -std=c++20 $flags -I"$include" "$f" "$@" -o "${f%.cpp}" || failed=1
  else
    "$cxx" -std=c++20 $flags -I"$include" -c "$f" -o "${f%.cpp}.o" || failed=1
  fi
done
[ $failed -eq 0 ] || { echo "FAIL: a fragment of $guide does not build" >&2; exit 1; }
echo "$count fragments of $guide built"
